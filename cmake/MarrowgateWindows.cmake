# What the Windows cross build needs beyond the toolchain file: {fmt} as
# headers only, the test framework built from source, and Wine to run tests.
include_guard(GLOBAL)

# Tests run under Wine. A prefix inside the build tree keeps runs independent
# of the user's own Wine set-up; scripts/test starts its server before CTest.
if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(MG_WINE_PREFIX "${PROJECT_BINARY_DIR}/wine-prefix" CACHE PATH "Wine prefix the Windows tests run in")
  set(CMAKE_CROSSCOMPILING_EMULATOR env WINEDEBUG=-all "WINEPREFIX=${MG_WINE_PREFIX}" wine)
endif()

# Every DLL and executable in one folder, as Windows finds a program's DLLs
# beside it (the test fixtures share a DLL).
set(CMAKE_RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")

# {fmt} header-only from the build machine's copy. The compiler sees a folder
# that holds nothing but a link to the fmt headers, never the whole system
# include folder, whose headers are not meant for this target.
find_path(MG_HOST_FMT_INCLUDE_DIR fmt/format.h NO_CMAKE_FIND_ROOT_PATH REQUIRED)
set(mg_fmt_dir "${PROJECT_BINARY_DIR}/host-fmt/include")
file(MAKE_DIRECTORY "${mg_fmt_dir}")
file(CREATE_LINK "${MG_HOST_FMT_INCLUDE_DIR}/fmt" "${mg_fmt_dir}/fmt" SYMBOLIC)
file(STRINGS "${MG_HOST_FMT_INCLUDE_DIR}/fmt/core.h" mg_fmt_version REGEX "^#define FMT_VERSION ")
string(REGEX MATCH "[0-9]+" mg_fmt_version "${mg_fmt_version}")
if(mg_fmt_version LESS 90000)
  message(FATAL_ERROR "{fmt} 9 or later is needed, found FMT_VERSION ${mg_fmt_version}")
endif()
# A package of our own in the build tree, so that find_package(fmt) works in
# the cross build as it does natively.
set(mg_fmt_package "${PROJECT_BINARY_DIR}/host-fmt/cmake")
file(WRITE "${mg_fmt_package}/fmt-config.cmake" "\
if(NOT TARGET fmt::fmt-header-only)
  add_library(fmt::fmt-header-only INTERFACE IMPORTED GLOBAL)
  set_target_properties(fmt::fmt-header-only PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES \"${mg_fmt_dir}\"
    INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
endif()
")
math(EXPR mg_fmt_major "${mg_fmt_version} / 10000")
math(EXPR mg_fmt_minor "${mg_fmt_version} / 100 % 100")
math(EXPR mg_fmt_patch "${mg_fmt_version} % 100")
include(CMakePackageConfigHelpers)
write_basic_package_version_file("${mg_fmt_package}/fmt-config-version.cmake"
  VERSION "${mg_fmt_major}.${mg_fmt_minor}.${mg_fmt_patch}" COMPATIBILITY SameMajorVersion ARCH_INDEPENDENT)
set(fmt_DIR "${mg_fmt_package}" CACHE PATH "{fmt} for the cross build (headers of the build machine)" FORCE)
