#pragma once
#include <chrono>

#include <jni.h>

namespace mg::Agent {

// The start call: loads every discovered module and starts the mods.
// Returns 0, or kResultFailed after logging why.
jint startMods();

// How long the clean-up call may take in all: the JVM waits for its shutdown
// hooks, so a stop() that never returns would keep the game alive for good.
inline constexpr long long kCleanUpBoundMs = 10000;

// The clean-up call: stops the mods, last first, on a thread of its own, and
// returns after at most `bound`; a stop() still running then is named at
// Error with the mods it kept from stopping, and is left behind. Failures are
// logged, never thrown.
void cleanUpMods(std::chrono::milliseconds bound = std::chrono::milliseconds(kCleanUpBoundMs));

}  // namespace mg::Agent
