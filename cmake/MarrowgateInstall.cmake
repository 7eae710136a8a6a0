# Install rules. Component "sdk": the headers, the exported Marrowgate::sdk
# target and the package files that a mod author's find_package(Marrowgate)
# reads. Component "runtime": the two libraries a game needs, Marrowgate.mgmod
# and MarrowgateApi.mgmod; they are deliverables, not link targets.
include(CMakePackageConfigHelpers)

set(MG_INSTALL_CMAKEDIR "${CMAKE_INSTALL_LIBDIR}/cmake/Marrowgate")
set(MG_INSTALL_RUNTIMEDIR "${CMAKE_INSTALL_LIBDIR}/marrowgate")

set_target_properties(marrowgate_sdk PROPERTIES EXPORT_NAME sdk)
set(mg_sdk_targets marrowgate_sdk marrowgate_sdk_impl)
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
install(EXPORT MarrowgateTargets
  NAMESPACE Marrowgate::
  DESTINATION "${MG_INSTALL_CMAKEDIR}"
  COMPONENT sdk)

# The SDK's library holds {fmt}'s compiled code when it was built with {fmt}:
# a mod must then be built against the same major version of {fmt}.
if(MG_FORMAT_USES_FMT)
  string(REGEX MATCH "^[0-9]+" mg_fmt_major "${fmt_VERSION}")
  math(EXPR mg_fmt_next_major "${mg_fmt_major} + 1")
  set(MG_FIND_FMT "find_dependency(fmt ${fmt_VERSION}...<${mg_fmt_next_major})")
else()
  set(MG_FIND_FMT "# Built with the standard library's <format>: no {fmt} needed.")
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
  DESTINATION "${MG_INSTALL_CMAKEDIR}"
  COMPONENT sdk)

install(TARGETS marrowgate marrowgate_api_lib
  LIBRARY DESTINATION "${MG_INSTALL_RUNTIMEDIR}"
  RUNTIME DESTINATION "${MG_INSTALL_RUNTIMEDIR}"
  COMPONENT runtime)
