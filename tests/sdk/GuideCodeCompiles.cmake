# cmake -P script: every C++ block of the mod authors' guide compiles from the
# guide's own text, so the guide cannot fall behind the SDK. A block is a
# whole source file unless its first line is "// Fragment (members ...)" or
# "// Fragment (statements)"; those compile inside the wrappers the guide
# states. Errors point at the guide's lines. Inputs (-D): MG_CXX_COMPILER,
# MG_GUIDE, MG_INCLUDES ('|'-separated), MG_DEFINES ('|'-separated),
# MG_WORK_DIR.
cmake_minimum_required(VERSION 3.25)

string(REPLACE "|" ";" includes "${MG_INCLUDES}")
string(REPLACE "|" ";" defines "${MG_DEFINES}")
set(flags -std=c++20 -fsyntax-only -Wall -Werror=return-type)
foreach(dir IN LISTS includes)
  list(APPEND flags "-I${dir}")
endforeach()
foreach(define IN LISTS defines)
  list(APPEND flags "-D${define}")
endforeach()
file(REMOVE_RECURSE "${MG_WORK_DIR}")
file(MAKE_DIRECTORY "${MG_WORK_DIR}")

# What a fragment of statements may use: the headers of every chapter.
set(statements_prelude [[
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string_view>

#include "marrowgate/Interfaces.hpp"
#include "marrowgate/classfile/Edits.hpp"
#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

using mg::logging::Level;

void f(std::shared_ptr<mg::logging::Logger> logger) {
]])
set(members_prelude [[
#include <string_view>

struct Fragment {
]])

# One list element per line, empty lines kept (for the line numbers). A list
# splits at ";" and treats "[" and "]" specially, so those stand in for
# themselves until a line is written out.
file(READ "${MG_GUIDE}" text)
string(REPLACE ";" "@semicolon@" text "${text}")
string(REPLACE "[" "@open@" text "${text}")
string(REPLACE "]" "@close@" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

set(blocks 0)
set(failures "")
set(inBlock FALSE)
set(lineNumber 0)
foreach(line IN LISTS lines)
  math(EXPR lineNumber "${lineNumber} + 1")
  if(NOT inBlock)
    if(line MATCHES "^( *)```cpp[ \t]*$")
      set(inBlock TRUE)
      string(LENGTH "${CMAKE_MATCH_1}" indent)
      math(EXPR firstLine "${lineNumber} + 1")
      set(body "")
      set(kind "")
    endif()
    continue()
  endif()
  if(line MATCHES "^ *```[ \t]*$")
    set(inBlock FALSE)
    math(EXPR blocks "${blocks} + 1")
    set(source "${MG_WORK_DIR}/block${blocks}.cpp")
    set(located "#line ${firstLine} \"${MG_GUIDE}\"\n${body}")
    if(kind STREQUAL "statements")
      file(WRITE "${source}" "${statements_prelude}${located}\n}\n")
    elseif(kind STREQUAL "members")
      file(WRITE "${source}" "${members_prelude}${located}\n};\n")
    else()
      file(WRITE "${source}" "${located}")
    endif()
    execute_process(COMMAND "${MG_CXX_COMPILER}" ${flags} "${source}"
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
    if(NOT rc EQUAL 0)
      string(APPEND failures "\nthe block at line ${firstLine} does not compile:\n${out}")
    endif()
    continue()
  endif()
  # The block's own indentation (a block inside a list) is not its code's.
  string(LENGTH "${line}" length)
  if(length GREATER_EQUAL indent)
    string(SUBSTRING "${line}" ${indent} -1 line)
  endif()
  if(body STREQUAL "" AND line MATCHES "^// Fragment \\((members|statements)")
    set(kind "${CMAKE_MATCH_1}")
  endif()
  string(REPLACE "@semicolon@" ";" line "${line}")
  string(REPLACE "@open@" "[" line "${line}")
  string(REPLACE "@close@" "]" line "${line}")
  string(APPEND body "${line}\n")
endforeach()

if(inBlock)
  message(FATAL_ERROR "the block at line ${firstLine} of ${MG_GUIDE} is never closed")
endif()
if(blocks EQUAL 0)
  message(FATAL_ERROR "no C++ block found in ${MG_GUIDE}")
endif()
if(NOT failures STREQUAL "")
  message(FATAL_ERROR "${failures}")
endif()
message(STATUS "${blocks} blocks of ${MG_GUIDE} compile")
