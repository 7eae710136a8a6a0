/*
 * Opens a mod module with dlopen and reads its registration records the way the loader does: as
 * the array between the __start_mgmods and __stop_mgmods symbols, looked up through the module's
 * own handle. records() checks that the start bound lies in this module's link map and that the
 * bounds are ordered before it returns them as a span. modNames() and createOnlyMod() then check
 * each record's magic and factory and call the factory with a Context. Every failure throws
 * std::runtime_error naming the module's path.
 */
#include "tests/sdk/ModRecords.hpp"

#include <dlfcn.h>
#include <link.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>

#include "marrowgate/format.hpp"

namespace mg::sdktest {
namespace {

std::string lastDlError() {
  const char* e = dlerror();
  // dlerror returns null when no error is pending, so the fallback keeps std::string from being
  // built from a null pointer.
  return e != nullptr ? e : "unknown error";
}

// dlsym also searches a module's dependencies, so a bound found by name may
// be another module's: compare the link map the address lies in.
void* ownSymbol(void* handle, const std::filesystem::path& path, const char* name) {
  // Clears any earlier error, so a failed lookup reports its own message.
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr) {
    throw std::runtime_error(mg::format("{}: symbol {} not visible: {}", path.string(), name, lastDlError()));
  }
  return address;
}

}  // namespace

OpenedModule::OpenedModule(const std::filesystem::path& path) : path_(path) {
  // RTLD_NOW resolves every undefined symbol at open, so a missing definition fails here rather
  // than at the first call. RTLD_LOCAL keeps this module's symbols from resolving libraries opened
  // later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    throw std::runtime_error(mg::format("cannot open {}: {}", path.string(), lastDlError()));
  }
}

OpenedModule::~OpenedModule() { dlclose(handle_); }

std::span<const mod::ModRegRecord> OpenedModule::records() const {
  auto* start = static_cast<const mod::ModRegRecord*>(ownSymbol(handle_, path_, "__start_mgmods"));
  auto* stop = static_cast<const mod::ModRegRecord*>(ownSymbol(handle_, path_, "__stop_mgmods"));

  link_map* own = nullptr;
  if (dlinfo(handle_, RTLD_DI_LINKMAP, &own) != 0) {
    throw std::runtime_error(mg::format("{}: dlinfo failed: {}", path_.string(), lastDlError()));
  }
  // The stop bound may lie just past the mapping; the start bound decides.
  Dl_info info{};
  void* extra = nullptr;
  // With RTLD_DL_LINKMAP, dladdr1 stores the link_map of the object that holds the address in
  // extra. A different map means dlsym found the bound in a dependency.
  if (dladdr1(start, &info, &extra, RTLD_DL_LINKMAP) == 0 || extra != own) {
    throw std::runtime_error(mg::format("{}: __start_mgmods belongs to another module", path_.string()));
  }
  if (start > stop) {
    throw std::runtime_error(mg::format("{}: section bounds are inverted", path_.string()));
  }
  // Equal bounds give an empty span rather than an error.
  return {start, stop};
}

std::vector<std::string> OpenedModule::modNames(const mod::Context& context) const {
  std::vector<std::string> names;
  for (const auto& record : records()) {
    if (record.magic != mod::kModRegMagicValue || record.factory == nullptr) {
      throw std::runtime_error(mg::format("{}: invalid record (magic {:#x})", path_.string(), record.magic));
    }
    // The created mod is a temporary: its name is copied into the vector before the mod is
    // destroyed at the end of the statement.
    names.emplace_back(record.factory(context)->name());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::unique_ptr<mod::Base> createOnlyMod(const OpenedModule& module, const mod::Context& context) {
  auto records = module.records();
  // The size is tested first, so records[0] is read only when exactly one record exists.
  if (records.size() != 1 || records[0].magic != mod::kModRegMagicValue || records[0].factory == nullptr) {
    throw std::runtime_error(mg::format("expected one valid record, found {} records", records.size()));
  }
  return records[0].factory(context);
}

}  // namespace mg::sdktest
