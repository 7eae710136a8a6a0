# cmake -P script: a log call whose format string does not match its
# arguments must not compile, while the same call with a matching string does
# (so the failure is the format check's, not a broken set-up). Inputs (-D):
# MG_CXX_COMPILER, MG_INCLUDES ('|'-separated), MG_FORMAT_USES_FMT, MG_WORK_DIR.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" includes "${MG_INCLUDES}")
set(flags -std=c++20 -fsyntax-only "-DMG_FORMAT_USES_FMT=${MG_FORMAT_USES_FMT}")
foreach(dir IN LISTS includes)
  list(APPEND flags "-I${dir}")
endforeach()
file(MAKE_DIRECTORY "${MG_WORK_DIR}")

function(compile name formatString outRc outText)
  set(source "${MG_WORK_DIR}/${name}.cpp")
  file(WRITE "${source}" "#include \"marrowgate/logging/Logger.hpp\"
void logTwo(mg::logging::Logger& logger) { logger.log(mg::logging::Level::Info, ${formatString}, 1, \"two\"); }
")
  execute_process(COMMAND "${MG_CXX_COMPILER}" ${flags} "${source}"
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(${outRc} ${rc} PARENT_SCOPE)
  set(${outText} "${out}" PARENT_SCOPE)
endfunction()

compile(matching [["{} {}"]] rc out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "a log call with a matching format string does not compile:\n${out}")
endif()
foreach(bad [["{} {} {}"]] [["{} {:d}"]] [["{} {"]])
  compile(mismatched "${bad}" rc out)
  if(rc EQUAL 0)
    message(FATAL_ERROR "a log call with the format string ${bad} for (1, \"two\") compiled")
  endif()
  if(NOT out MATCHES "format")
    message(FATAL_ERROR "${bad} failed to compile, but not in the format check:\n${out}")
  endif()
endforeach()
