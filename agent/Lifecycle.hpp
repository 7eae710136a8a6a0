#pragma once
#include <chrono>
#include <string>
#include <vector>

#include <jni.h>

#include "agent/Agent.hpp"

namespace mg::Agent {

// The init call after the agent exists: logger set-up, the JVMTI attach, and
// the services table completed for mods (JavaVM, the game's arguments, the
// logging provider, the hooks' own JVMTI environment). Returns 0, 1 or -1
// (see Results.hpp).
jint setUpLoggerAndAttach(Agent& agent, JNIEnv* env, std::vector<std::string> gameArguments);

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
