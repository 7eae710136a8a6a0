# Install rules. Component "sdk": the headers, the exported Marrowgate::sdk
# target and the package files that a mod author's find_package(Marrowgate)
# reads. Component "runtime": what a player needs, the two libraries
# Marrowgate.mgmod and MarrowgateApi.mgmod (deliverables, not link targets),
# the Java agent, the example mods, bin/marrowgate-install-game, which
# lays them out in a game directory and prints the JVM arguments, and
# bin/marrowgate-mods (on Windows lib/marrowgate/marrowgate-mods.exe), which
# says what the loader would make of the mods.
include(CMakePackageConfigHelpers)

set(MG_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Marrowgate")
set(MG_INSTALL_RUNTIMEDIR "${CMAKE_INSTALL_LIBDIR}/marrowgate")

set_target_properties(marrowgate_sdk PROPERTIES EXPORT_NAME sdk)
# Marrowgate::classfile: the class-file toolkit, linked by the mods that use it.
set_target_properties(marrowgate_classfile PROPERTIES EXPORT_NAME classfile)
# Marrowgate::jvm: the optional JVM part (COMPONENTS jvm finds a JDK's headers).
set(mg_sdk_targets marrowgate_sdk marrowgate_sdk_impl marrowgate_classfile marrowgate_sdk_jvm)
if(TARGET marrowgate_agent_symbols)
  list(APPEND mg_sdk_targets marrowgate_agent_symbols)
endif()
install(TARGETS ${mg_sdk_targets} EXPORT MarrowgateTargets
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT sdk
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}" COMPONENT sdk)
install(DIRECTORY "${PROJECT_SOURCE_DIR}/api/include/"
  DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  COMPONENT sdk
  FILES_MATCHING PATTERN "*.hpp")
if(WIN32)
  install(FILES "${PROJECT_SOURCE_DIR}/agent/jni-win/jni_md.h"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/marrowgate/jni-win"
    COMPONENT sdk)
endif()
install(EXPORT MarrowgateTargets
  NAMESPACE Marrowgate::
  DESTINATION "${MG_INSTALL_CMAKEDIR}"
  COMPONENT sdk)

# The SDK's library holds {fmt}'s compiled code when it was built with {fmt}:
# a mod must then be built against the same major version of {fmt}'s headers.
# No Windows {fmt} exists on the machine that builds a Windows mod, so the
# Windows SDK carries the headers this build used, with {fmt}'s licence; the
# Linux SDK finds the system's {fmt} package.
if(MG_FORMAT_USES_FMT AND WIN32)
  set(MG_FMT_LICENSE_FILE "/usr/share/doc/libfmt-dev/copyright" CACHE FILEPATH
    "{fmt}'s licence, shipped with its headers in the Windows SDK")
  if(NOT EXISTS "${MG_FMT_LICENSE_FILE}")
    message(FATAL_ERROR "The Windows SDK ships {fmt}'s headers and needs their licence, "
      "but ${MG_FMT_LICENSE_FILE} does not exist: set MG_FMT_LICENSE_FILE to {fmt}'s licence file")
  endif()
  install(DIRECTORY "${MG_HOST_FMT_INCLUDE_DIR}/fmt"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/marrowgate-fmt"
    COMPONENT sdk
    FILES_MATCHING PATTERN "*.h")
  install(FILES "${MG_FMT_LICENSE_FILE}"
    DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}/marrowgate-fmt/fmt"
    RENAME copyright
    COMPONENT sdk)
  set(MG_FIND_FMT "# {fmt}'s headers are part of this SDK (include/marrowgate-fmt).")
elseif(MG_FORMAT_USES_FMT)
  string(REGEX MATCH "^[0-9]+" mg_fmt_major "${fmt_VERSION}")
  math(EXPR mg_fmt_next_major "${mg_fmt_major} + 1")
  set(MG_FIND_FMT "find_dependency(fmt ${fmt_VERSION}...<${mg_fmt_next_major})")
else()
  set(MG_FIND_FMT "# Built with the standard library's <format>: no {fmt} needed.")
endif()

# What the package says when a project for another platform finds it.
if(WIN32)
  set(MG_OTHER_PLATFORM_HINT "configure the mod with -DCMAKE_TOOLCHAIN_FILE=\${PACKAGE_PREFIX_DIR}/${MG_INSTALL_CMAKEDIR}/mingw-w64-x86_64.cmake, or use a Linux SDK (scripts/install-sdk <prefix>) for Linux mods")
else()
  set(MG_OTHER_PLATFORM_HINT "for Windows mods install the Windows SDK into a prefix of its own (scripts/install-sdk <prefix> --windows) and configure with its lib/cmake/Marrowgate/mingw-w64-x86_64.cmake as the toolchain file")
endif()

configure_package_config_file(
  "${PROJECT_SOURCE_DIR}/cmake/MarrowgateConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/MarrowgateConfig.cmake"
  INSTALL_DESTINATION "${MG_INSTALL_CMAKEDIR}"
  PATH_VARS MG_INSTALL_RUNTIMEDIR)
# Before 1.0 a minor release may change the binary interface with mods.
write_basic_package_version_file(
  "${PROJECT_BINARY_DIR}/MarrowgateConfigVersion.cmake"
  VERSION "${PROJECT_VERSION}"
  COMPATIBILITY SameMinorVersion
  ARCH_INDEPENDENT)
install(FILES
  "${PROJECT_BINARY_DIR}/MarrowgateConfig.cmake"
  "${PROJECT_BINARY_DIR}/MarrowgateConfigVersion.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/MarrowgateMod.cmake"
  "${PROJECT_SOURCE_DIR}/cmake/mgmods-keep.ld"
  "${PROJECT_SOURCE_DIR}/cmake/toolchains/mingw-w64-x86_64.cmake"
  DESTINATION "${MG_INSTALL_CMAKEDIR}"
  COMPONENT sdk)

# COMPONENT belongs to each kind of artefact: given once it would cover only the last.
install(TARGETS marrowgate marrowgate_api_lib
  LIBRARY DESTINATION "${MG_INSTALL_RUNTIMEDIR}" COMPONENT runtime
  RUNTIME DESTINATION "${MG_INSTALL_RUNTIMEDIR}" COMPONENT runtime)

if(TARGET marrowgate_agent_jar)
  get_target_property(mg_agent_jar marrowgate_agent_jar JAR_FILE)
  install(FILES "${mg_agent_jar}" DESTINATION "${MG_INSTALL_RUNTIMEDIR}" COMPONENT runtime)
endif()

if(MG_BUILD_EXAMPLES AND EXISTS "${PROJECT_SOURCE_DIR}/examples/CMakeLists.txt")
  mg_collect_mod_targets("${PROJECT_SOURCE_DIR}/examples" mg_example_mods)
  if(mg_example_mods)
    install(TARGETS ${mg_example_mods}
      LIBRARY DESTINATION "${MG_INSTALL_RUNTIMEDIR}/examples" COMPONENT runtime
      RUNTIME DESTINATION "${MG_INSTALL_RUNTIMEDIR}/examples" COMPONENT runtime)
  endif()
endif()

# marrowgate-mods: what the loader would make of a game's mods, without the game.
# Installed beside marrowgate-install-game, which prints its report; the
# Windows prefix keeps its layout without a bin folder, so there it goes
# beside the two DLLs (it is linked statically and needs nothing else).
if(WIN32)
  install(TARGETS marrowgate_mods_tool RUNTIME DESTINATION "${MG_INSTALL_RUNTIMEDIR}" COMPONENT runtime)
else()
  install(TARGETS marrowgate_mods_tool RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
endif()

# The install command finds the runtime files relative to its own folder, so
# the installation can be moved or installed under any prefix. It is a shell
# script for the machine that lays out a game: the Windows build has none.
if(NOT WIN32)
  file(RELATIVE_PATH MG_BIN_TO_RUNTIME "/prefix/${CMAKE_INSTALL_BINDIR}" "/prefix/${MG_INSTALL_RUNTIMEDIR}")
  configure_file("${PROJECT_SOURCE_DIR}/cmake/marrowgate-install-game.in"
    "${PROJECT_BINARY_DIR}/marrowgate-install-game" @ONLY)
  install(PROGRAMS "${PROJECT_BINARY_DIR}/marrowgate-install-game"
    DESTINATION "${CMAKE_INSTALL_BINDIR}" COMPONENT runtime)
endif()
