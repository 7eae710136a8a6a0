#include "transform/HookCallInFlight.hpp"

#include <atomic>
#include <new>
#include <thread>

namespace mg::transform {

// One per thread that ever ran a hook, never freed (a thread's end is not
// seen without a thread-local destructor, whose registration takes the
// system loader's lock): a list that only grows, read by the exit.
struct alignas(64) HookCallCounter {
  std::atomic<long> calls{0};
  HookCallCounter* next = nullptr;
};

namespace {

constinit std::atomic<HookCallCounter*> g_counters{nullptr};
// Sequentially consistent with the counts: a call that counts itself and
// then finds the hooks open, and the exit that closes them and then adds the
// counts up, cannot both miss each other.
constinit std::atomic<bool> g_closed{false};
constinit thread_local HookCallCounter* t_counter = nullptr;

}  // namespace

HookCallInFlight::HookCallInFlight() noexcept {
  HookCallCounter* mine = t_counter;
  if (mine == nullptr) {
    mine = new (std::nothrow) HookCallCounter();
    if (mine == nullptr) return;  // not entered: the hook is skipped
    mine->next = g_counters.load();
    while (!g_counters.compare_exchange_weak(mine->next, mine)) {
    }
    t_counter = mine;
  }
  mine->calls.fetch_add(1);
  if (g_closed.load()) {
    mine->calls.fetch_sub(1);
    return;
  }
  counter_ = mine;
}

HookCallInFlight::~HookCallInFlight() {
  if (counter_ != nullptr) counter_->calls.fetch_sub(1, std::memory_order_release);
}

bool closeHookCalls(std::chrono::milliseconds patience) noexcept {
  g_closed.store(true);
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    long running = 0;
    for (auto* c = g_counters.load(); c != nullptr; c = c->next) running += c->calls.load();
    if (running == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace mg::transform
