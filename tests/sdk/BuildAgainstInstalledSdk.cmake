# cmake -P script: install the SDK from a Marrowgate build into a scratch
# prefix, build the example mods against it with find_package, and check each
# module's records. Inputs (-D): MG_BUILD_DIR, MG_EXAMPLES_DIR, MG_WORK_DIR,
# MG_GENERATOR, MG_MAKE_PROGRAM, MG_CXX_COMPILER, MG_CXX_FLAGS,
# MG_SHARED_LINKER_FLAGS, MG_CONFIG, MG_CHECK_MOD; optional MG_LINK_CHECK_DIR,
# a project whose mods show the link-time check of marrowgate_add_mod().
cmake_minimum_required(VERSION 3.25)
include("${CMAKE_CURRENT_LIST_DIR}/WrongPlatformProbe.cmake")

foreach(var MG_BUILD_DIR MG_EXAMPLES_DIR MG_WORK_DIR MG_GENERATOR MG_CXX_COMPILER MG_CHECK_MOD)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
if(NOT MG_CONFIG)
  set(MG_CONFIG Debug)
endif()

function(run_step what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}")
  endif()
  message(STATUS "${what}: OK")
endfunction()

set(prefix "${MG_WORK_DIR}/prefix")
set(build "${MG_WORK_DIR}/build")
file(REMOVE_RECURSE "${MG_WORK_DIR}")

run_step("install the SDK"
  "${CMAKE_COMMAND}" --install "${MG_BUILD_DIR}" --component sdk --prefix "${prefix}"
  --config "${MG_CONFIG}")

# Only the SDK was installed: a mod that linked to the agent library could not
# be built here.
if(EXISTS "${prefix}/lib/marrowgate")
  message(FATAL_ERROR "the sdk component installed the runtime libraries too")
endif()

set(configureArgs -G "${MG_GENERATOR}"
  "-DCMAKE_MAKE_PROGRAM=${MG_MAKE_PROGRAM}"
  "-DCMAKE_CXX_COMPILER=${MG_CXX_COMPILER}"
  "-DCMAKE_CXX_FLAGS=${MG_CXX_FLAGS}"
  "-DCMAKE_SHARED_LINKER_FLAGS=${MG_SHARED_LINKER_FLAGS}"
  "-DCMAKE_BUILD_TYPE=${MG_CONFIG}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  # Only the scratch prefix may provide the package.
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run_step("configure the examples"
  "${CMAKE_COMMAND}" -S "${MG_EXAMPLES_DIR}" -B "${build}" ${configureArgs})
run_step("build the examples" "${CMAKE_COMMAND}" --build "${build}" --config "${MG_CONFIG}")

foreach(mod HelloMod LoggingMod GameHooksMod GreeterLibMod CheerMod)
  file(GLOB_RECURSE found "${build}/${mod}.mgmod")
  list(LENGTH found count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "expected one ${mod}.mgmod under ${build}, found: '${found}'")
  endif()
  run_step("check ${mod}" "${MG_CHECK_MOD}" "${found}" "${mod}")
endforeach()

# A mod that asks for the jvm component where no JDK can be found is told so
# when it is configured.
if(CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${MG_EXAMPLES_DIR}/game-hooks" -B "${MG_WORK_DIR}/no-jdk" ${configureArgs}
      "-DMARROWGATE_JDK_INCLUDE_DIR=${MG_WORK_DIR}/not-a-jdk"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0 OR NOT out MATCHES "the jvm component needs a JDK's jni.h and jvmti.h")
    message(FATAL_ERROR "configuring the hooks example without a JDK should fail and say why (${rc}):\n${out}")
  endif()
  message(STATUS "no JDK for the jvm component: told at configure time")
endif()

# On Linux a mod's link refuses undefined symbols: a mod that uses what the
# agent exports (and logs) links, one that calls a function defined nowhere
# fails to build and says which function.
if(MG_LINK_CHECK_DIR AND CMAKE_HOST_SYSTEM_NAME STREQUAL "Linux")
  set(checkBuild "${MG_WORK_DIR}/link-check")
  run_step("configure the link check"
    "${CMAKE_COMMAND}" -S "${MG_LINK_CHECK_DIR}" -B "${checkBuild}" ${configureArgs})
  run_step("link a mod that uses the agent's symbols"
    "${CMAKE_COMMAND}" --build "${checkBuild}" --config "${MG_CONFIG}" --target UsesAgentSymbols)
  execute_process(
    COMMAND "${CMAKE_COMMAND}" --build "${checkBuild}" --config "${MG_CONFIG}" --target CallsUndefined
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a mod that calls an undefined function was linked")
  endif()
  if(NOT out MATCHES "undefined reference to `notDefinedAnywhere")
    message(FATAL_ERROR "the failed link does not name the undefined function:\n${out}")
  endif()
  message(STATUS "refuse a mod with an undefined symbol: OK")
endif()

# The toolchain file that comes with this (Linux) SDK leads a Windows build to
# the Linux package, which must say so rather than link a Linux library.
mg_expect_wrong_platform("${MG_WORK_DIR}/wrong-platform"
  "builds Linux mods, but this project is configured for Windows"
  "-DCMAKE_TOOLCHAIN_FILE=${prefix}/lib/cmake/Marrowgate/mingw-w64-x86_64.cmake")
