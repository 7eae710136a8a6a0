#pragma once
// The calls into mods' hooks still running, so that the process exit does
// not delete a mod whose hook runs on another thread. Each thread counts its
// own calls on a cache line of its own: a hooked call writes nothing another
// thread writes. The exit closes the hooks first, then adds the counts up.
#include <atomic>
#include <chrono>

#include "transform/LibraryPrivate.hpp"

namespace mg::transform {

struct ThreadCallRecords;

// One per thread that ever ran a hook, never freed (a thread's end is not
// seen without a thread-local destructor, whose registration takes the
// system loader's lock): a list that only grows, read by the exit.
struct alignas(64) HookCallCounter {
  std::atomic<long> calls{0};
  HookCallCounter* next = nullptr;
  // The dispatch's kept call records (HookDispatch.cpp), made on the
  // thread's first call outside a hook; read and written by this thread only.
  ThreadCallRecords* records = nullptr;
};

namespace detail {

// Read inline by every hooked call (see HookCallInFlight.cpp).
MG_LIBRARY_PRIVATE extern constinit thread_local HookCallCounter* t_hookCallCounter MG_INITIAL_EXEC_TLS;
MG_LIBRARY_PRIVATE extern constinit std::atomic<bool> g_hookCallsClosed;
MG_LIBRARY_PRIVATE extern constinit std::atomic<int> g_threadsBarrier;  // 0 not asked yet, 1 there, -1 not offered
// The thread's first hooked call: its counter, made and listed; null when
// there is no memory for it.
MG_LIBRARY_PRIVATE HookCallCounter* addHookCallCounter() noexcept;

}  // namespace detail

// Around every call into a mod's hook. A call that begins once the hooks are
// closed is not entered: it must skip the mod's code.
class HookCallInFlight {
 public:
  HookCallInFlight() noexcept {
    HookCallCounter* mine = detail::t_hookCallCounter;
    if (mine == nullptr && (mine = detail::addHookCallCounter()) == nullptr) return;  // not entered
    // Only this thread writes its count. With the threads barrier the exit
    // makes every thread's count visible, so no fence is needed here (a fence
    // costs more than the rest of a hooked call); without it both sides fence.
    const long calls = mine->calls.load(std::memory_order_relaxed);
    if (detail::g_threadsBarrier.load(std::memory_order_relaxed) > 0) {
      mine->calls.store(calls + 1, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (detail::g_hookCallsClosed.load(std::memory_order_relaxed)) {
        mine->calls.store(calls, std::memory_order_relaxed);
        return;
      }
    } else {
      mine->calls.fetch_add(1);
      if (detail::g_hookCallsClosed.load()) {
        mine->calls.fetch_sub(1);
        return;
      }
    }
    counter_ = mine;
    outermost_ = calls == 0;
  }
  ~HookCallInFlight() {
    if (counter_ == nullptr) return;
    counter_->calls.store(counter_->calls.load(std::memory_order_relaxed) - 1, std::memory_order_release);
  }
  HookCallInFlight(const HookCallInFlight&) = delete;
  HookCallInFlight& operator=(const HookCallInFlight&) = delete;

  bool entered() const noexcept { return counter_ != nullptr; }
  // Entered, and not from inside another hook call on this thread.
  bool outermost() const noexcept { return outermost_; }
  HookCallCounter* counter() const noexcept { return counter_; }

 private:
  HookCallCounter* counter_ = nullptr;
  bool outermost_ = false;
};

// Readies the cheap way of counting; before the first hook call, so that
// every thread counts the same way.
void prepareHookCalls() noexcept;

// No hook call is entered from now on. Waits up to `patience` for the calls
// under way to return; true when none is left, so the mods may be deleted.
bool closeHookCalls(std::chrono::milliseconds patience) noexcept;

}  // namespace mg::transform
