#pragma once
// A module's declaration: its id and version and what it needs, read by the
// loader from the module's file before anything is opened. At most one per
// module, at namespace scope in any one source file:
//
//   MG_DECLARE_MOD("fancy-doors", "1.4.0",
//                  MG_NEEDS("doorlib", "^2.1")
//                  MG_NEEDS("game", ">=1.20 <1.22")
//                  MG_OPTIONAL("sounds", ">=1.0.0")
//                  MG_BREAKS("old-doors", "*"));
//
// An id is 1 to 64 lowercase letters, digits, '-' and '_'; a version is a
// semantic version (1.4.0, 2.0.0-rc.1). `game` (the game's --version),
// `java` (the JVM's java.version) and `marrowgate` (the loader) name what
// the module runs in. The entries follow each other without commas: they are
// string literals, joined into the plain text the section holds (the format
// is described in the loader's docs/dependencies.md). A second declaration
// in a module fails to link.
//
// MG_REGISTER_MOD stays as it is: a module may register several mods under
// one declaration, each with its own name() and version().

#define MG_NEEDS(id, range) "needs " id " " range "\n"
#define MG_OPTIONAL(id, range) "optional " id " " range "\n"
#define MG_BREAKS(id, range) "breaks " id " " range "\n"

#if defined(_WIN32)
// GCC ignores "retain" on PE; the build keeps the section (mgmods-keep.ld).
#define MG_DETAIL_DECLARATION_ATTRS __attribute__((used, section("mgdecl")))
#else
#define MG_DETAIL_DECLARATION_ATTRS __attribute__((used, retain, section("mgdecl"), visibility("hidden")))
#endif

// One name for every module: a second definition is a link error.
#define MG_DECLARE_MOD(id, version, ...)                                      \
  extern "C" MG_DETAIL_DECLARATION_ATTRS const char mg_module_declaration[] = \
      "marrowgate-declaration 1\n"                                            \
      "id " id                                                                \
      "\n"                                                                    \
      "version " version "\n" __VA_ARGS__;                                    \
  static_assert(sizeof(mg_module_declaration) > 1, "MG_DECLARE_MOD: the declaration is empty")
