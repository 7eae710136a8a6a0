#pragma once
// The hooks' own JVMTI environment (with can_retransform_classes), its
// events, and what it tells about the classes the JVM already holds.
#include <string>
#include <string_view>

#include <jni.h>
#include <jvmti.h>

namespace mg::transform {

// The hooks' JVMTI environment, made when the first hook is asked for, so a
// game without hooking mods runs exactly as before. Called under the
// registry's lock. Empty on success, else the reason.
std::string ensureEnvironment();

// The events, each enabled once; called under the registry's lock.
void enableClassFileLoad();
void enableClassPrepare();

// A new hook on a class the JVM already holds: what the caller must be told.
// Empty when the class is not loaded or was retransformed.
std::string retransformIfLoaded(std::string_view className);

// Whether a class of that name is loaded (or the question cannot be
// answered); `problem` then says what to tell the caller.
bool alreadyLoaded(std::string_view className, std::string& problem);

// "JVMTI_ERROR_... (n)" for a JVMTI error code.
std::string jvmtiErrorName(jvmtiEnv* jvmti, jvmtiError code);

// "La/b/C;" -> "a/b/C"; empty for arrays and primitives.
std::string_view nameFromSignature(std::string_view signature);

}  // namespace mg::transform
