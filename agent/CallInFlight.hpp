#pragma once

namespace mg::Agent {

// The native calls still running, so that the process exit does not destroy
// what one of them still uses. A call that outlasts the JVM's patience (a
// factory that takes longer than the shutdown hook waits, a mod's stop() that
// never returns) may be running while the exit-time handlers run.
//
// Lock-free and trivially destructible: usable from any thread, at any time,
// including after the library's static objects were destroyed.
class CallInFlight {
 public:
  CallInFlight() noexcept;
  ~CallInFlight();
  CallInFlight(const CallInFlight&) = delete;
  CallInFlight& operator=(const CallInFlight&) = delete;

  // The process has begun to exit: the call does nothing more and returns.
  static bool exiting() noexcept;
};

// Marks the process as exiting. True when no call is in flight, so that what
// the calls use may be released; every call that begins or checks afterwards
// sees exiting() and touches nothing more.
bool beginExit() noexcept;

}  // namespace mg::Agent
