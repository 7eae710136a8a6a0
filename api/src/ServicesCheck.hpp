#pragma once
#include <cstddef>

#include "marrowgate/Services.hpp"

namespace mg::detail {

// The first version's fields end at addMethodHook.
inline constexpr std::size_t kServicesV1Size = offsetof(Services, addMethodHook) + sizeof(Services::addMethodHook);
inline constexpr std::size_t kServicesV2Size = offsetof(Services, loaderVersion) + sizeof(Services::loaderVersion);
inline constexpr std::size_t kServicesV3Size = offsetof(Services, findInterface) + sizeof(Services::findInterface);

// Whether a usable table carries the fields of version 2.
inline bool holdsLoaderVersion(const Services& table) noexcept {
  return table.version >= 2 && table.size >= kServicesV2Size;
}

// Whether a usable table carries the fields of version 3: interfaces between mods.
inline bool holdsInterfaces(const Services& table) noexcept {
  return table.version >= 3 && table.size >= kServicesV3Size;
}

// The table if it was filled by a loader that knows at least the first
// version; `reason` says why not otherwise.
inline const Services* usableServices(const Services* table, const char*& reason) noexcept {
  if (table == nullptr) {
    reason = "the services table was not found: the mod runs outside the game, or its loader is too old to have one";
    return nullptr;
  }
  if (table->version == 0) {
    reason = "the services table is empty: the loader has not filled it (the mod runs outside the game's loader)";
    return nullptr;
  }
  if (table->size < kServicesV1Size) {
    reason = "the services table is smaller than this SDK expects: the loader is too old";
    return nullptr;
  }
  return table;
}

// The table's symbol as the platform finds it; null when it is not there.
// The one function that differs between platforms.
const Services* lookUpServicesSymbol() noexcept;

}  // namespace mg::detail
