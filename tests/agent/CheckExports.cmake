# Compares what Marrowgate.mgmod (or MarrowgateApi.mgmod, whose one export is
# the services table) offers mods on Linux with the pinned list:
# the process-wide objects and type information that mods bind to, the C
# entry points, and the classes the SDK marks MG_API. Everything else the
# library exports by default may come and go with its internals.
#   cmake -DLIBRARY=<Marrowgate.mgmod> -DEXPECTED=<list> [-DACTUAL=<out>] -P CheckExports.cmake
execute_process(COMMAND nm -D --defined-only -C "${LIBRARY}"
  OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "nm could not read ${LIBRARY}")
endif()
string(REPLACE "\n" ";" lines "${listing}")
set(found)
foreach(line IN LISTS lines)
  if(NOT line MATCHES "^[0-9a-f]+ ([A-Za-z]) (.+)$")
    continue()
  endif()
  set(kind "${CMAKE_MATCH_1}")
  set(name "${CMAKE_MATCH_2}")
  set(keep FALSE)
  if(NOT kind MATCHES "^[TtWw]$")
    set(keep TRUE)  # data: objects, vtables, type information
  elseif(NOT name MATCHES "::|\\(")
    set(keep TRUE)  # C linkage
  elseif(name MATCHES "^mg::Agent::Agent::|^mg::logging::LoggerManager::")
    set(keep TRUE)
  endif()
  if(keep)
    list(APPEND found "${kind} ${name}")
  endif()
endforeach()
list(SORT found)
list(JOIN found "\n" actual)
file(READ "${EXPECTED}" expected)
string(STRIP "${expected}" expected)
if(DEFINED ACTUAL)
  file(WRITE "${ACTUAL}" "${actual}\n")
endif()
if(NOT actual STREQUAL expected)
  cmake_path(GET LIBRARY FILENAME libraryName)
  message(FATAL_ERROR "What ${libraryName} exports to mods changed.\nExpected (${EXPECTED}):\n${expected}\n\nActual:\n${actual}")
endif()
