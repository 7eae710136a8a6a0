#pragma once
// The game's JVM, for mods that link Marrowgate::jvm
// (find_package(Marrowgate COMPONENTS jvm)). Nothing here throws: a failure
// comes back with its reason.
#include <jni.h>
#include <jvmti.h>

#include "marrowgate/Result.hpp"

namespace mg::jvm {

// The game's JavaVM, from the loader's services table.
Result<JavaVM*> vm();

// The JNIEnv of the calling thread. A thread the JVM does not know yet (a
// mod's own thread) is attached as a daemon on first use and detached when it
// ends. Valid on the calling thread only.
Result<JNIEnv*> env();

// A JVMTI 1.2 environment of this mod's own, created on first use; the mod
// adds the capabilities and callbacks it needs.
Result<jvmtiEnv*> jvmti();

}  // namespace mg::jvm
