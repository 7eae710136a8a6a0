#pragma once
#include <jni.h>

namespace mg::Agent {

// Results of the native init and start calls, as the Java agent reads them.
inline constexpr jint kResultOk = 0;
inline constexpr jint kResultNoLogger = 1;  // logger set-up failed, or no JavaVM
inline constexpr jint kResultNoJvmti = -1;  // no JVMTI 21 environment, or callbacks refused
inline constexpr jint kResultFailed = 2;    // the call failed; the reason was reported

}  // namespace mg::Agent
