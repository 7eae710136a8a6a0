#include "transform/HookCallInFlight.hpp"

#include <atomic>
#include <new>
#include <thread>

#include "platform/ThreadsBarrier.hpp"

namespace mg::transform {

namespace detail {

constinit thread_local HookCallCounter* t_hookCallCounter MG_INITIAL_EXEC_TLS = nullptr;
// A call counts itself and then looks whether the hooks are closed; the exit
// closes them and then adds the counts up: the two must not both miss each
// other.
constinit std::atomic<bool> g_hookCallsClosed{false};
constinit std::atomic<int> g_threadsBarrier{0};

namespace {

constinit std::atomic<HookCallCounter*> g_counters{nullptr};

}  // namespace

HookCallCounter* addHookCallCounter() noexcept {
  auto* mine = new (std::nothrow) HookCallCounter();
  if (mine == nullptr) return nullptr;
  mine->next = g_counters.load();
  while (!g_counters.compare_exchange_weak(mine->next, mine)) {
  }
  t_hookCallCounter = mine;
  return mine;
}

}  // namespace detail

namespace {

bool threadsBarrier() noexcept {
  int known = detail::g_threadsBarrier.load(std::memory_order_relaxed);
  if (known == 0) {
    known = platform::prepareThreadsBarrier() ? 1 : -1;
    detail::g_threadsBarrier.store(known);
  }
  return known > 0;
}

}  // namespace

void prepareHookCalls() noexcept { threadsBarrier(); }

bool closeHookCalls(std::chrono::milliseconds patience) noexcept {
  detail::g_hookCallsClosed.store(true);
  if (threadsBarrier()) platform::runThreadsBarrier();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    long running = 0;
    for (auto* c = detail::g_counters.load(); c != nullptr; c = c->next) running += c->calls.load();
    if (running == 0) return true;
    // Counts that went down since are seen on the next round through it.
    if (threadsBarrier()) platform::runThreadsBarrier();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace mg::transform
