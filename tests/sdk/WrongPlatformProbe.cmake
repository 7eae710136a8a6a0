# Shared by the installed-SDK checks: mg_expect_wrong_platform(<work dir>
# <configure args...>) configures a project that only looks for the package
# and requires the configure step to fail with the package's own sentence
# about the other platform. No compiler is needed (LANGUAGES NONE).
function(mg_expect_wrong_platform workDir expected)
  file(WRITE "${workDir}/src/CMakeLists.txt" "cmake_minimum_required(VERSION 3.25)
project(WrongPlatformProbe LANGUAGES NONE)
find_package(Marrowgate REQUIRED)
")
  execute_process(
    COMMAND "${CMAKE_COMMAND}" -S "${workDir}/src" -B "${workDir}/build" -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a project for the other platform accepted the SDK:\n${out}")
  endif()
  # CMake wraps the package's message at word boundaries.
  string(REGEX REPLACE "[ \n]+" " " flat "${out}")
  if(NOT flat MATCHES "${expected}")
    message(FATAL_ERROR "the configure step failed without saying '${expected}':\n${out}")
  endif()
  message(STATUS "refuse the SDK in a project for the other platform: OK")
endfunction()
