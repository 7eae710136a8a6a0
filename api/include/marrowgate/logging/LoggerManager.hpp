#pragma once
#include <atomic>
#include <stdexcept>

#include "marrowgate/Export.hpp"
#include "marrowgate/logging/Provider.hpp"

namespace mg::logging {

namespace detail {
// The provider the loader published in its services table (how a Windows mod,
// whose LoggerManager is its own, reaches it); null when there is none. Part
// of the SDK's library.
Provider* providerFromServices() noexcept;
// Throws std::runtime_error saying why there is no provider.
[[noreturn]] void throwNoProvider();
}  // namespace detail

// Process-wide holder of the current Provider. On Linux its one instance is
// shared by the agent library and every mod module in the process.
class MG_API LoggerManager {
 public:
  static LoggerManager& instance() noexcept { return instance_; }

  Provider& provider() const {
    Provider* p = provider_.load(std::memory_order_relaxed);
    if (p == nullptr) p = detail::providerFromServices();
    if (p == nullptr) detail::throwNoProvider();
    return *p;
  }

  void setProvider(Provider* p) noexcept { provider_.store(p, std::memory_order_relaxed); }

  // Called by a provider that is going away, so that nobody is handed a
  // destroyed object afterwards.
  void clearProvider(const Provider* p) noexcept {
    Provider* expected = const_cast<Provider*>(p);
    provider_.compare_exchange_strong(expected, nullptr, std::memory_order_relaxed);
  }

  LoggerManager(const LoggerManager&) = delete;
  LoggerManager& operator=(const LoggerManager&) = delete;

 private:
  constexpr LoggerManager() noexcept = default;

  std::atomic<Provider*> provider_{nullptr};
  static LoggerManager instance_;
};

// Constant-initialised: no code runs to build it or to destroy it.
inline constinit LoggerManager LoggerManager::instance_{};

}  // namespace mg::logging
