# marrowgate_add_mod(<target> [SOURCES] <sources...>)
#
# Builds the mod module <target>.mgmod. A mod never links to the agent
# library: the agent opens its API library with global visibility before any
# mod, so a mod binds at load time to the agent's process-wide objects (the
# LoggerManager instance among them).
#
# On Linux the link refuses undefined symbols (-z defs), so a missing
# definition or library shows when the mod is built, not as a module that
# fails to open in the game. What the agent itself exports to mods comes from
# a stand-in library that carries the agent's SONAME; it is only needed by a
# mod that uses such a symbol, and binds it to the agent at load time.
include_guard(GLOBAL)

function(marrowgate_add_mod target)
  cmake_parse_arguments(PARSE_ARGV 1 MG_MOD "" "" "SOURCES")
  set(sources ${MG_MOD_SOURCES} ${MG_MOD_UNPARSED_ARGUMENTS})
  if(NOT sources)
    message(FATAL_ERROR "marrowgate_add_mod(${target}): no source files given")
  endif()

  add_library(${target} SHARED ${sources})
  set_target_properties(${target} PROPERTIES
    PREFIX ""
    SUFFIX ".mgmod"
    # A mod exports nothing of its own; the section bounds and the SDK's
    # process-wide objects keep default visibility through their declarations.
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    # A mod runs from the game's mods folder, never from where it was built.
    SKIP_BUILD_RPATH ON)
  target_compile_features(${target} PRIVATE cxx_std_20)
  target_link_libraries(${target} PRIVATE Marrowgate::sdk)
  if(CMAKE_SYSTEM_NAME STREQUAL "Linux" AND TARGET Marrowgate::agent_symbols)
    target_link_options(${target} PRIVATE "LINKER:-z,defs")
    target_link_libraries(${target} PRIVATE
      "-Wl,--push-state,--as-needed" Marrowgate::agent_symbols "-Wl,--pop-state")
  endif()

  # On ELF the registration macro marks its records "retain", so they survive
  # -Wl,--gc-sections without help from the build.
  if(WIN32)
    mg_windows_mod_link_options(${target})
  endif()
endfunction()

# A Windows mod (MinGW-w64): PE ignores "retain", so a linker-script fragment
# keeps the "mgmods" section under --gc-sections; the C++ runtime is linked
# in, so that nothing but system DLLs must lie beside the mod; and the mod
# exports nothing (MinGW would otherwise export every symbol).
function(mg_windows_mod_link_options target)
  set(script "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/mgmods-keep.ld")
  target_link_options(${target} PRIVATE -static "LINKER:--exclude-all-symbols" "LINKER:-T,${script}")
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${script}")
endfunction()
