/*
 * Uses dladdr to find the shared object holding an address and returns only its file name, or
 * empty.
 */
#include <dlfcn.h>

#include <filesystem>

#include "transform/HookOwner.hpp"

namespace mg::transform {

std::string moduleFileOf(const void* address) {
  Dl_info info{};
  if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return {};
  return std::filesystem::path(info.dli_fname).filename().string();
}

}  // namespace mg::transform
