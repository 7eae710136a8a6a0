#include "agent/CallInFlight.hpp"

#include <atomic>

namespace mg::Agent {

namespace {
// Sequentially consistent on both sides: a call that counts itself and then
// checks for the exit, and the exit that marks itself and then counts the
// calls, cannot both miss each other.
constinit std::atomic<int> g_inFlight{0};
constinit std::atomic<bool> g_exiting{false};
}  // namespace

CallInFlight::CallInFlight() noexcept { g_inFlight.fetch_add(1); }

CallInFlight::~CallInFlight() { g_inFlight.fetch_sub(1); }

bool CallInFlight::exiting() noexcept { return g_exiting.load(); }

bool beginExit() noexcept {
  g_exiting.store(true);
  return g_inFlight.load() == 0;
}

}  // namespace mg::Agent
