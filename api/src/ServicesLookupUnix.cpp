// The API library is opened with global visibility before any mod, so its
// table is found in the global scope.
#include <dlfcn.h>

#include <atomic>

#include "ServicesCheck.hpp"

namespace mg::detail {
namespace {
const char* lastReason = "";
}

const Services* findServices() noexcept {
  // Kept once found; looked for again until then (a host may open the API
  // library after a first question).
  static std::atomic<const Services*> table{nullptr};
  const Services* found = table.load(std::memory_order_acquire);
  if (found == nullptr) {
    found = static_cast<const Services*>(dlsym(RTLD_DEFAULT, kServicesSymbol));
    table.store(found, std::memory_order_release);
  }
  return usableServices(found, lastReason);
}

const char* missingServicesReason() noexcept {
  findServices();
  return lastReason;
}

}  // namespace mg::detail
