#pragma once
// The dispatch class (HookCode.hpp) in the class loaders of hooked classes:
// defined in a loader the first time a class of it gets a behaviour hook,
// with every native bound, and made readable from the hooked class's module
// when that module is named (a JDK class, or a game on the module path).
#include <string>
#include <string_view>
#include <vector>

#include <jni.h>
#include <jvmti.h>

namespace mg::transform {

// The class's bytes: public static natives only.
const std::vector<std::uint8_t>& dispatchClassBytes();

// Makes the dispatch class reachable from `className` of `loader` (null: the
// boot loader). Empty on success, else the reason the class cannot have
// behaviour hooks.
std::string prepareDispatchFor(JNIEnv* env, jvmtiEnv* jvmti, jobject loader, std::string_view className);

}  // namespace mg::transform
