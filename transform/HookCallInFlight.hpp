#pragma once
// The calls into mods' hooks still running, so that the process exit does
// not delete a mod whose hook runs on another thread. Each thread counts its
// own calls on a cache line of its own: a hooked call writes nothing another
// thread writes. The exit closes the hooks first, then adds the counts up.
#include <chrono>

namespace mg::transform {

struct HookCallCounter;

// Around every call into a mod's hook. A call that begins once the hooks are
// closed is not entered: it must skip the mod's code.
class HookCallInFlight {
 public:
  HookCallInFlight() noexcept;
  ~HookCallInFlight();
  HookCallInFlight(const HookCallInFlight&) = delete;
  HookCallInFlight& operator=(const HookCallInFlight&) = delete;

  bool entered() const noexcept { return counter_ != nullptr; }

 private:
  HookCallCounter* counter_ = nullptr;
};

// Readies the cheap way of counting (see HookCallInFlight.cpp); before the
// first hook call, so that every thread counts the same way.
void prepareHookCalls() noexcept;

// No hook call is entered from now on. Waits up to `patience` for the calls
// under way to return; true when none is left, so the mods may be deleted.
bool closeHookCalls(std::chrono::milliseconds patience) noexcept;

}  // namespace mg::transform
