#pragma once
#include <jni.h>

#include "agent/Agent.hpp"

namespace mg::Agent {

// The init call after the agent exists: logger set-up, then the JVMTI attach.
// Returns 0, 1 or -1 (see Results.hpp).
jint setUpLoggerAndAttach(Agent& agent, JNIEnv* env);

// The start call: loads every discovered module and starts the mods.
// Returns 0, or kResultFailed after logging why.
jint startMods();

// The clean-up call: stops the mods. Failures are logged, never thrown.
void cleanUpMods();

}  // namespace mg::Agent
