#pragma once
// The hooks' own JVMTI environment (with can_retransform_classes), its
// events, and what it tells about the classes the JVM already holds.
#include <atomic>
#include <string>
#include <string_view>

#include <jni.h>
#include <jvmti.h>

namespace mg::transform {

// The hooks' JVMTI environment, made when the first hook is asked for, so a
// game without hooking mods runs exactly as before. Called under the
// registry's lock. Empty on success, else the reason.
std::string ensureEnvironment();

// The class-file event, enabled once; called under the registry's lock.
void enableClassFileLoad();

// Whether a loaded class of that name has run its static initialiser.
bool classInitialised(std::string_view className);

// Learns the names of the classes loaded before the hooks' class-file hook
// was on, once; later loads add theirs as they pass that hook. Empty on
// success, else the reason.
std::string learnLoadedClasses();

// A new class hook on a class whose name was seen loading: retransforms the
// class. A class seen loading but not listed yet is being defined, unless its
// load failed: it is looked for again for a little while, unless `taken` says
// that load ran the hook. What the caller must be told; empty when the class
// was retransformed or is not held.
std::string retransformLoaded(std::string_view className, const std::atomic<bool>& taken);

// "JVMTI_ERROR_... (n)" for a JVMTI error code.
std::string jvmtiErrorName(jvmtiEnv* jvmti, jvmtiError code);

// "La/b/C;" -> "a/b/C"; empty for arrays and primitives.
std::string_view nameFromSignature(std::string_view signature);

}  // namespace mg::transform
