#include <atomic>

#include "ServicesCheck.hpp"

namespace mg::detail {
namespace {
// Why the last look found nothing usable; a static text, read by any thread.
std::atomic<const char*> g_lastReason{""};
}  // namespace

const Services* findServices() noexcept {
  // Kept once found; looked for again until then (a host may open the API
  // library after a first question).
  static std::atomic<const Services*> table{nullptr};
  const Services* found = table.load(std::memory_order_acquire);
  if (found == nullptr) {
    found = lookUpServicesSymbol();
    table.store(found, std::memory_order_release);
  }
  const char* reason = "";
  const Services* usable = usableServices(found, reason);
  if (usable == nullptr) g_lastReason.store(reason, std::memory_order_relaxed);
  return usable;
}

const char* missingServicesReason() noexcept {
  findServices();
  return g_lastReason.load(std::memory_order_relaxed);
}

}  // namespace mg::detail
