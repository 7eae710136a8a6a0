#include <dlfcn.h>
#include <link.h>

#include "mod/LoadLibrary.hpp"
#include "mod/ModuleRecords.hpp"

namespace mg::mod {

namespace {

// dlsym through a module's handle also searches the libraries it depends on,
// so a module without records would otherwise pick up a dependency's bounds.
// Only the start address is checked: the stop address of a section at the end
// of a mapping lies just past it.
bool belongsToModule(void* handle, const void* address) noexcept {
  link_map* module = nullptr;
  if (dlinfo(handle, RTLD_DI_LINKMAP, &module) != 0 || module == nullptr) return false;
  link_map* owner = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 35))
  // A lookup in the loader's sorted table of mappings; dladdr1 would also
  // search the module's symbols for the nearest one, which is not needed here.
  dl_find_object found{};
  if (_dl_find_object(const_cast<void*>(address), &found) != 0) return false;
  owner = found.dlfo_link_map;
#else
  Dl_info info{};
  if (dladdr1(address, &info, reinterpret_cast<void**>(&owner), RTLD_DL_LINKMAP) == 0) return false;
#endif
  return owner == module;
}

}  // namespace

RecordSpan moduleRecords(void* handle) noexcept {
  try {
    auto* start = static_cast<const ModRegRecord*>(LoadModSymbol(handle, "__start_mgmods"));
    auto* stop = static_cast<const ModRegRecord*>(LoadModSymbol(handle, "__stop_mgmods"));
    if (start == nullptr || stop == nullptr || !(start < stop)) return {};
    if (!belongsToModule(handle, start)) return {};
    return {start, stop};
  } catch (...) {
    return {};  // out of memory building the symbol's name
  }
}

}  // namespace mg::mod
