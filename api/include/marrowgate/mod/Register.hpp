#pragma once
// Registration of mods. A mod module writes, at namespace scope in any source
// file:
//
//   MG_REGISTER_MOD(MyMod)        // MyMod derives from mg::mod::Base and has a
//                                 // constructor taking const mg::mod::Context&
//   MG_REGISTER_MOD_FACTORY(fn)   // fn: std::unique_ptr<Base>(const Context&)
//
// Each use places one record in the module's "mgmods" section. The records
// survive -fvisibility=hidden and --gc-sections, and the section's bounds
// stay visible to the loader's symbol lookup.
#include <memory>

#include "marrowgate/mod/Base.hpp"
#include "marrowgate/mod/Context.hpp"
#include "marrowgate/mod/ModRegRecord.hpp"

#define MG_DETAIL_CAT2(a, b) a##b
#define MG_DETAIL_CAT(a, b) MG_DETAIL_CAT2(a, b)
#define MG_DETAIL_UNIQUE(base) MG_DETAIL_CAT(base, MG_DETAIL_CAT(__COUNTER__, __LINE__))

#if defined(_WIN32)
// PE has no linker-made bounds: the loader finds the section from the module's
// headers. GCC ignores "retain" there; the build keeps the section instead.
#define MG_DETAIL_RECORD_ATTRS __attribute__((used, section("mgmods")))
#define MG_DETAIL_BOUNDS_REF(id)
#else
// The linker defines the section's bounds only for a module that refers to
// them; they then come out visible to dlsym.
extern "C" {
MG_API extern ::mg::mod::ModRegRecord __start_mgmods[];
MG_API extern ::mg::mod::ModRegRecord __stop_mgmods[];
}
#define MG_DETAIL_RECORD_ATTRS __attribute__((used, retain, section("mgmods")))
#define MG_DETAIL_BOUNDS_REF(id) \
  __attribute__((used, retain)) static void* const id[2] = {__start_mgmods, __stop_mgmods};
#endif

#define MG_DETAIL_REGISTER(factoryExpr, recordId, boundsId)                                           \
  namespace {                                                                                         \
  MG_DETAIL_RECORD_ATTRS ::mg::mod::ModRegRecord recordId{::mg::mod::kModRegMagicValue, factoryExpr}; \
  MG_DETAIL_BOUNDS_REF(boundsId)                                                                      \
  }                                                                                                   \
  static_assert(true, "")

#define MG_REGISTER_MOD_FACTORY(factory) \
  MG_DETAIL_REGISTER((factory), MG_DETAIL_UNIQUE(mgModRecord_), MG_DETAIL_UNIQUE(mgModBounds_))

#define MG_REGISTER_MOD(Type)                                                                          \
  MG_REGISTER_MOD_FACTORY(+[](const ::mg::mod::Context& context) -> std::unique_ptr<::mg::mod::Base> { \
    return std::make_unique<Type>(context);                                                            \
  })
