/*
 * Detaches a thread from the JVM when it ends, through a pthread key whose destructor receives the
 * JavaVM stored in that thread's slot.
 */
#include <pthread.h>

#include "ThreadDetach.hpp"

namespace mg::jvm::detail {
namespace {

void detach(void* vm) { static_cast<JavaVM*>(vm)->DetachCurrentThread(); }

pthread_key_t makeKey(bool& ok) {
  pthread_key_t key{};
  ok = pthread_key_create(&key, &detach) == 0;
  return key;
}

}  // namespace

bool detachWhenThreadEnds(JavaVM* vm) noexcept {
  static bool ok = false;
  static const pthread_key_t key = makeKey(ok);
  return ok && pthread_setspecific(key, vm) == 0;
}

}  // namespace mg::jvm::detail
