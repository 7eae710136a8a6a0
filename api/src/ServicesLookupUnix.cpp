// The API library is opened with global visibility before any mod, so its
// table is found in the global scope.
#include <dlfcn.h>

#include "ServicesCheck.hpp"

namespace mg::detail {
namespace {
const char* lastReason = "";
}

const Services* findServices() noexcept {
  static const Services* const table = static_cast<const Services*>(dlsym(RTLD_DEFAULT, kServicesSymbol));
  return usableServices(table, lastReason);
}

const char* missingServicesReason() noexcept {
  findServices();
  return lastReason;
}

}  // namespace mg::detail
