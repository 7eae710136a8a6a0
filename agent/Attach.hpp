#pragma once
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

}  // namespace mg::Agent
