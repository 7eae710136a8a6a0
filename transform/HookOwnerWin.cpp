/*
 * Uses GetModuleHandleExW to find the module holding an address and returns its file name, without
 * the directory, as WTF-8; empty when no module holds the address or its name cannot be read.
 */
#include <windows.h>

#include <string>

#include "platform/WideText.hpp"
#include "transform/HookOwner.hpp"

namespace mg::transform {

std::string moduleFileOf(const void* address) {
  HMODULE module = nullptr;
  // UNCHANGED_REFCOUNT takes the handle without adding a reference, so there is nothing to release
  // afterwards.
  if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          static_cast<LPCWSTR>(address), &module)) {
    return {};
  }
  // 32768 wide characters is the longest path Windows allows with the extended-length prefix.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(module, path.data(), static_cast<DWORD>(path.size()));
  if (length == 0) return {};
  path.resize(length);
  // Both separators are accepted; with neither, the whole path is the name.
  const std::size_t slash = path.find_last_of(L"\\/");
  return platform::wtf8FromWide(slash == std::wstring::npos ? std::wstring_view(path)
                                                            : std::wstring_view(path).substr(slash + 1));
}

}  // namespace mg::transform
