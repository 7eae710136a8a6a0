// The API library is opened with global visibility before any mod, so its
// table is found in the global scope.
#include <dlfcn.h>

#include "ServicesCheck.hpp"

namespace mg::detail {

const Services* lookUpServicesSymbol() noexcept {
  return static_cast<const Services*>(dlsym(RTLD_DEFAULT, kServicesSymbol));
}

}  // namespace mg::detail
