// A DLL exports only what it marks: the table is the API library's one
// export, found from the library the loader has already opened.
#include <windows.h>

#include <atomic>

#include "ServicesCheck.hpp"

namespace mg::detail {
namespace {
const char* lastReason = "";

const Services* lookUp() noexcept {
  HMODULE api = GetModuleHandleW(L"MarrowgateApi.mgmod");
  if (api == nullptr) return nullptr;
  return reinterpret_cast<const Services*>(GetProcAddress(api, kServicesSymbol));
}
}  // namespace

const Services* findServices() noexcept {
  // Kept once found; looked for again until then (a host may open the API
  // library after a first question).
  static std::atomic<const Services*> table{nullptr};
  const Services* found = table.load(std::memory_order_acquire);
  if (found == nullptr) {
    found = lookUp();
    table.store(found, std::memory_order_release);
  }
  return usableServices(found, lastReason);
}

const char* missingServicesReason() noexcept {
  findServices();
  return lastReason;
}

}  // namespace mg::detail
