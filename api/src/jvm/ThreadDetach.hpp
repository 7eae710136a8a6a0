#pragma once
#include <jni.h>

namespace mg::jvm::detail {

// Arranges for the calling thread to be detached from `vm` when it ends,
// through a thread-exit mechanism that does not take the system loader's
// lock (a pthread key; a fiber-local-storage callback). False when it could
// not be arranged.
bool detachWhenThreadEnds(JavaVM* vm) noexcept;

}  // namespace mg::jvm::detail
