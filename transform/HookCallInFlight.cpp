#include "transform/HookCallInFlight.hpp"

#include <atomic>
#include <new>
#include <thread>

#include "platform/ThreadsBarrier.hpp"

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
// A call counts itself and then looks whether the hooks are closed; the exit
// closes them and then adds the counts up: the two must not both miss each
// other. With the threads barrier the exit makes every thread's count
// visible, so a call needs no fence (a fence costs more than the rest of a
// hooked call); without it both sides fence.
constinit std::atomic<bool> g_closed{false};
constinit std::atomic<int> g_barrier{0};  // 0 not asked yet, 1 there, -1 not offered
// Reached from the thread's own block without a call into the dynamic
// linker: the agent library is opened as the game starts, when the static
// TLS block still has room for one pointer.
#if defined(__ELF__)
constinit thread_local HookCallCounter* t_counter [[gnu::tls_model("initial-exec")]] = nullptr;
#else
constinit thread_local HookCallCounter* t_counter = nullptr;
#endif

bool threadsBarrier() noexcept {
  int known = g_barrier.load(std::memory_order_relaxed);
  if (known == 0) {
    known = platform::prepareThreadsBarrier() ? 1 : -1;
    g_barrier.store(known);
  }
  return known > 0;
}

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
  // Only this thread writes its count.
  const long calls = mine->calls.load(std::memory_order_relaxed);
  if (g_barrier.load(std::memory_order_relaxed) > 0) {
    mine->calls.store(calls + 1, std::memory_order_relaxed);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (g_closed.load(std::memory_order_relaxed)) {
      mine->calls.store(calls, std::memory_order_relaxed);
      return;
    }
  } else {
    mine->calls.fetch_add(1);
    if (g_closed.load()) {
      mine->calls.fetch_sub(1);
      return;
    }
  }
  counter_ = mine;
}

HookCallInFlight::~HookCallInFlight() {
  if (counter_ == nullptr) return;
  counter_->calls.store(counter_->calls.load(std::memory_order_relaxed) - 1, std::memory_order_release);
}

void prepareHookCalls() noexcept { threadsBarrier(); }

bool closeHookCalls(std::chrono::milliseconds patience) noexcept {
  g_closed.store(true);
  if (threadsBarrier()) platform::runThreadsBarrier();
  const auto deadline = std::chrono::steady_clock::now() + patience;
  for (;;) {
    long running = 0;
    for (auto* c = g_counters.load(); c != nullptr; c = c->next) running += c->calls.load();
    if (running == 0) return true;
    // Counts that went down since are seen on the next round through it.
    if (threadsBarrier()) platform::runThreadsBarrier();
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace mg::transform
