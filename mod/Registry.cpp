#include "mod/Registry.hpp"

#include <utility>

#if defined(_WIN32)
#include "mod/PeSectionWin.hpp"
#else
#include <dlfcn.h>
#include <link.h>
#endif

#include "mod/LoadLibrary.hpp"

namespace mg::mod {

std::uint64_t kModRegMagic = kModRegMagicValue;

std::vector<Registry::Entry>& Registry::storage_() {
  static std::vector<Entry> entries;
  return entries;
}

const std::vector<Registry::Entry>& Registry::all() { return storage_(); }

std::vector<Registry::Entry>& Registry::mutableAll() { return storage_(); }

namespace {

// Appends one entry per record between the bounds that has a factory and the
// current magic, in address order.
std::uint64_t appendRecords(std::vector<Registry::Entry>& entries, const ModRegRecord* start,
                            const ModRegRecord* stop) {
  std::uint64_t added = 0;
  for (const ModRegRecord* record = start; record < stop; ++record) {
    if (record->factory == nullptr) continue;
    if (record->magic != kModRegMagic) continue;
    Registry::Entry entry;
    entry.factory = record->factory;
    entries.push_back(std::move(entry));
    ++added;
  }
  return added;
}

#if !defined(_WIN32)

// dlsym through a module's handle also searches the libraries it depends on,
// so a module without records would otherwise pick up a dependency's bounds.
// Only the start address is checked: the stop address of a section at the end
// of a mapping lies just past it.
bool belongsToModule(void* handle, const void* address) {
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

#endif

}  // namespace

#if !defined(_WIN32)

std::uint64_t Registry::addFromModule(void* handle) {
  auto* start = static_cast<const ModRegRecord*>(LoadModSymbol(handle, "__start_mgmods"));
  auto* stop = static_cast<const ModRegRecord*>(LoadModSymbol(handle, "__stop_mgmods"));
  if (start == nullptr || stop == nullptr || !(start < stop)) return 0;
  if (!belongsToModule(handle, start)) return 0;
  return appendRecords(storage_(), start, stop);
}

#else

// A PE module has no linker-made bounds: its section is found through its
// own headers (the handle is the module's base address), so the records are
// always the module's own. The virtual size is exact; a partial record at the
// end cannot occur with the registration macro and is not read.
std::uint64_t Registry::addFromModule(void* handle) {
  const PeSection section = findPeSection(handle, "mgmods");
  if (section.start == nullptr) return 0;
  const auto* start = static_cast<const ModRegRecord*>(section.start);
  return appendRecords(storage_(), start, start + section.size / sizeof(ModRegRecord));
}

#endif

}  // namespace mg::mod
