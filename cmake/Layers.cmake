# The product's layers, lowest first. Each folder builds one object library
# that links only the layers below it, and mg_check_layers() refuses an
# #include that reaches into a higher layer or a sibling: targets alone cannot
# stop that while every file includes from the project root.
#
#   platform            what every layer needs from the operating system
#   logging             loggers, the log worker, console and file sinks
#   mod, transform      modules and mods; the class-file hook (siblings)
#   agent               JNI entry points, the agent, start and clean-up
#
# The SDK's headers (marrowgate/...) are below all of them.
include_guard(GLOBAL)
cmake_policy(VERSION 3.25)

set(MG_LAYER_FOLDERS platform logging mod transform agent CACHE INTERNAL "")
# Which project folders each layer may include from (besides the SDK's
# marrowgate/ headers and itself).
set(MG_LAYER_MAY_INCLUDE_platform "" CACHE INTERNAL "")
set(MG_LAYER_MAY_INCLUDE_logging "platform" CACHE INTERNAL "")
set(MG_LAYER_MAY_INCLUDE_mod "platform;logging" CACHE INTERNAL "")
set(MG_LAYER_MAY_INCLUDE_transform "platform;logging" CACHE INTERNAL "")
set(MG_LAYER_MAY_INCLUDE_agent "platform;logging;mod;transform" CACHE INTERNAL "")
# The class-file toolkit stands apart: mods link it, and it includes nothing
# of the loader's layers.
set(MG_LAYER_MAY_INCLUDE_classfile "" CACHE INTERNAL "")

# mg_layer_target(<target> [LAYERS <lower object libraries...>])
# Settings every layer's object library shares.
function(mg_layer_target target)
  cmake_parse_arguments(L "" "" "LAYERS" ${ARGN})
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}>)
  target_link_libraries(${target} PUBLIC marrowgate_sdk Threads::Threads ${L_LAYERS})
  mg_enable_warnings(${target})
endfunction()

# mg_check_layers(<source root> <outVar>): the violations found, one line each
# ("<file>:<line>: <folder> may not include <header>"); empty when none.
function(mg_check_layers root outVar)
  set(violations)
  set(projectFolders ${MG_LAYER_FOLDERS} classfile tests examples bench api)
  foreach(layer IN LISTS MG_LAYER_FOLDERS ITEMS classfile)
    set(allowed ${layer} ${MG_LAYER_MAY_INCLUDE_${layer}})
    file(GLOB_RECURSE sources RELATIVE "${root}" "${root}/${layer}/*.cpp" "${root}/${layer}/*.hpp" "${root}/${layer}/*.h")
    foreach(source IN LISTS sources)
      file(STRINGS "${root}/${source}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "\"([^\"/]+)/[^\"]*\"")
          continue()
        endif()
        set(folder "${CMAKE_MATCH_1}")
        if(folder IN_LIST projectFolders AND NOT folder IN_LIST allowed)
          string(STRIP "${line}" line)
          list(APPEND violations "${source}: ${layer} may not include ${folder}/ (${line})")
        endif()
      endforeach()
    endforeach()
  endforeach()
  set(${outVar} "${violations}" PARENT_SCOPE)
endfunction()

# As a script: cmake -DROOT=<source root> -P Layers.cmake fails on a violation.
if(CMAKE_SCRIPT_MODE_FILE AND CMAKE_SCRIPT_MODE_FILE STREQUAL CMAKE_CURRENT_LIST_FILE)
  mg_check_layers("${ROOT}" found)
  if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "An include reaches into a higher layer:\n  ${text}")
  endif()
endif()
