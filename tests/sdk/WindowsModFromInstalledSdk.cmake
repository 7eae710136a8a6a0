# cmake -P script: the Windows SDK as a mod author gets it. Installs the sdk
# and runtime components of a Windows build into a scratch prefix (what
# scripts/install-sdk --windows installs), builds the example mods out of tree
# with nothing but the installed toolchain file, exactly as docs/windows.md says,
# and loads them with the installed DLLs under Wine through the agent host.
# Inputs (-D): MG_BUILD_DIR, MG_EXAMPLES_DIR, MG_WORK_DIR, MG_AGENT_HOST,
# MG_EMULATOR ('|'-separated command that runs a Windows program).
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/WrongPlatformProbe.cmake")

foreach(var MG_BUILD_DIR MG_EXAMPLES_DIR MG_WORK_DIR MG_AGENT_HOST MG_EMULATOR)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${MG_EMULATOR}")

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: OK")
  set(step_output "${out}" PARENT_SCOPE)
endfunction()

set(prefix "${MG_WORK_DIR}/prefix")
file(REMOVE_RECURSE "${MG_WORK_DIR}")
foreach(component sdk runtime)
  run_step("install the ${component} component"
    "${CMAKE_COMMAND}" --install "${MG_BUILD_DIR}" --component ${component} --prefix "${prefix}")
endforeach()

# Everything a Windows mod compiles against is in the prefix, {fmt}'s headers
# with their licence among them, and marrowgate-mods.exe beside the DLLs (the
# install command is for Linux only).
foreach(file include/marrowgate/logging/Logger.hpp include/marrowgate-fmt/fmt/core.h
    include/marrowgate-fmt/fmt/format.h include/marrowgate-fmt/fmt/copyright lib/libMarrowgateSdk.a
    lib/cmake/Marrowgate/mingw-w64-x86_64.cmake lib/marrowgate/Marrowgate.mgmod lib/marrowgate/MarrowgateApi.mgmod
    lib/marrowgate/marrowgate-mods.exe)
  if(NOT EXISTS "${prefix}/${file}")
    message(FATAL_ERROR "the Windows SDK lacks ${file}")
  endif()
endforeach()
if(EXISTS "${prefix}/bin")
  message(FATAL_ERROR "the Windows SDK installed a bin folder")
endif()

# The two commands of docs/windows.md, nothing else: the toolchain file finds its SDK.
set(build "${MG_WORK_DIR}/mods")
run_step("configure the mods with the installed toolchain file"
  "${CMAKE_COMMAND}" -S "${MG_EXAMPLES_DIR}" -B "${build}"
  "-DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/Marrowgate/mingw-w64-x86_64.cmake")
run_step("build the mods" "${CMAKE_COMMAND}" --build "${build}")

set(game "${MG_WORK_DIR}/game")
file(MAKE_DIRECTORY "${game}/mods")
file(COPY "${prefix}/lib/marrowgate/Marrowgate.mgmod" "${prefix}/lib/marrowgate/MarrowgateApi.mgmod"
  DESTINATION "${game}/mods")
foreach(mod HelloMod LoggingMod GreeterLibMod CheerMod)
  file(GLOB_RECURSE found "${build}/${mod}.mgmod")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one ${mod}.mgmod under ${build}, found: '${found}'")
  endif()
  file(COPY ${found} DESTINATION "${game}/mods")
endforeach()

# Wine maps the machine's root to drive Z:.
run_step("load the mods under Wine" ${emulator} "${MG_AGENT_HOST}" "Z:${game}")
foreach(line "init 0" "start 0" "HelloMod started" "LoggingMod started" "HelloMod stopped" "LoggingMod stopped"
    "greeter-lib says: Hello, CheerMod!")
  if(NOT step_output MATCHES "${line}")
    message(FATAL_ERROR "the agent host's output lacks '${line}':\n${step_output}")
  endif()
endforeach()
message(STATUS "the mods ran: OK")

# The same SDK found by a Linux project says what it is for.
mg_expect_wrong_platform("${MG_WORK_DIR}/wrong-platform"
  "builds Windows mods, but this project is configured for Linux"
  "-DCMAKE_PREFIX_PATH=${prefix}")
