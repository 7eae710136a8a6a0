// A DLL exports only what it marks: the table is the API library's one
// export, found from the library the loader has already opened.
#include <windows.h>

#include "ServicesCheck.hpp"

namespace mg::detail {

const Services* lookUpServicesSymbol() noexcept {
  HMODULE api = GetModuleHandleW(L"MarrowgateApi.mgmod");
  if (api == nullptr) return nullptr;
  return reinterpret_cast<const Services*>(GetProcAddress(api, kServicesSymbol));
}

}  // namespace mg::detail
