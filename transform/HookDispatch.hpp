#pragma once
// How a hooked method reaches its mod's function: the entry call goes to a
// native of the hooked class, one per hook, bound to a trampoline of its
// slot when the class is prepared.
#include <cstddef>
#include <string_view>

#include <jni.h>
#include <jvmti.h>

namespace mg::transform {

// The descriptor of every hook native: it gets the receiver (null in a
// static method).
inline constexpr std::string_view kNativeDescriptor = "(Ljava/lang/Object;)V";

// The ClassPrepare callback: binds the natives of the method hooks installed
// in the class.
void JNICALL bindHookNatives(jvmtiEnv* jvmti, JNIEnv* env, jthread thread, jclass klass);

}  // namespace mg::transform
