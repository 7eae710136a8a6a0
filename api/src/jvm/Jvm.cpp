/*
 * Hands out the loader's JavaVM, a JNIEnv for the calling thread, and one shared JVMTI
 * environment. vm() reads the services table, and env() and jvmti() both build on it, so each of
 * their calls counts as a hand-out. env() attaches an unknown thread as a daemon, after first
 * registering its detachment for when the thread ends.
 */
#include "marrowgate/jvm/Jvm.hpp"

#include <mutex>
#include <string>

#include "EnvHandOuts.hpp"
#include "ThreadDetach.hpp"
#include "marrowgate/Services.hpp"
#include "marrowgate/format.hpp"

namespace mg::jvm {
// The count rises before the table is checked, so a failed call still counts.
Result<JavaVM*> vm() {
  // The JavaVM leads to a JNIEnv as surely as env() does.
  detail::g_envHandOuts.fetch_add(1, std::memory_order_relaxed);
  const Services* table = mg::detail::findServices();
  if (table == nullptr) return Result<JavaVM*>::fail(mg::detail::missingServicesReason());
  if (table->javaVm == nullptr)
    return Result<JavaVM*>::fail("the loader has no JavaVM yet (its init call has not run)");
  return Result<JavaVM*>::ok(static_cast<JavaVM*>(table->javaVm));
}

Result<JNIEnv*> env() {
  auto javaVm = vm();
  if (!javaVm) return Result<JNIEnv*>::fail(javaVm.error());
  void* found = nullptr;
  const jint got = (*javaVm)->GetEnv(&found, JNI_VERSION_1_8);
  if (got == JNI_OK) return Result<JNIEnv*>::ok(static_cast<JNIEnv*>(found));
  // Only JNI_EDETACHED leads on to attaching; any other code is reported as it stands.
  if (got != JNI_EDETACHED) return Result<JNIEnv*>::fail(mg::format("JNI GetEnv failed with {}", got));
  // Registered before attaching: a thread is never left attached for good.
  if (!detail::detachWhenThreadEnds(*javaVm)) {
    return Result<JNIEnv*>::fail("cannot arrange for the thread to be detached when it ends");
  }
  JNIEnv* attached = nullptr;
  // As a daemon, the attached thread does not keep the JVM from shutting down.
  const jint result = (*javaVm)->AttachCurrentThreadAsDaemon(reinterpret_cast<void**>(&attached), nullptr);
  if (result != JNI_OK || attached == nullptr) {
    return Result<JNIEnv*>::fail(mg::format("JNI AttachCurrentThreadAsDaemon failed with {}", result));
  }
  return Result<JNIEnv*>::ok(attached);
}

Result<jvmtiEnv*> jvmti() {
  static std::mutex mutex;
  static jvmtiEnv* own = nullptr;
  std::lock_guard lock(mutex);
  // The first environment obtained is kept under the mutex and returned to every later caller. A
  // failure is not kept, so a later call tries again.
  if (own != nullptr) return Result<jvmtiEnv*>::ok(own);
  auto javaVm = vm();
  if (!javaVm) return Result<jvmtiEnv*>::fail(javaVm.error());
  void* found = nullptr;
  const jint got = (*javaVm)->GetEnv(&found, JVMTI_VERSION_1_2);
  if (got != JNI_OK || found == nullptr) {
    return Result<jvmtiEnv*>::fail(mg::format("JVMTI 1.2 environment refused: GetEnv returned {}", got));
  }
  own = static_cast<jvmtiEnv*>(found);
  return Result<jvmtiEnv*>::ok(own);
}

}  // namespace mg::jvm
