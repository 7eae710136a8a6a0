# Cross build for 64-bit Windows with MinGW-w64 (GCC, posix threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MG_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MG_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MG_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${MG_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MG_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Installed with the Windows SDK (<prefix>/lib/cmake/Marrowgate), this file
# makes the SDK's prefix a root for Windows files too, so find_package finds
# the SDK and whatever else lies in that prefix, while the build machine's own
# (Linux) packages stay hidden.
if(EXISTS "${CMAKE_CURRENT_LIST_DIR}/MarrowgateConfig.cmake")
  get_filename_component(mg_sdk_prefix "${CMAKE_CURRENT_LIST_DIR}/../../.." ABSOLUTE)
  list(APPEND CMAKE_FIND_ROOT_PATH "${mg_sdk_prefix}")
endif()

# The C and C++ runtimes and winpthread go into every DLL and executable, so
# nothing but system DLLs has to lie beside them. Each module then has its own
# C++ runtime (see the README's notes for mod authors).
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

