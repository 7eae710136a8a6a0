/*
 * Sets up the hooks' own JVMTI environment on first demand, with the retransform capability and
 * the class-file-load callback, and answers questions about classes the JVM already holds by
 * scanning GetLoadedClasses and matching signatures. learnLoadedClasses records the names loaded
 * before the callback was on. retransformLoaded finds a class, waiting briefly for one still being
 * defined, and retransforms it so that the callback runs for it again. The functions that use the
 * registry's JVMTI pointer need ensureEnvironment to have succeeded first.
 */
#include "transform/HookEnvironment.hpp"

#include <chrono>
#include <mutex>
#include <thread>

#include "marrowgate/format.hpp"
#include "transform/HookRegistry.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {
namespace {

// The loaded class of that name (a local reference), or null.
jclass findLoadedClass(JNIEnv* env, jvmtiEnv* jvmti, std::string_view className, std::string& problem) {
  // GetLoadedClasses hands back one local reference per class in a JVMTI-allocated array. Every
  // reference except the match is deleted and the array is deallocated, so the caller ends up
  // owning one local reference or none.
  jint count = 0;
  jclass* classes = nullptr;
  if (jvmtiError e = jvmti->GetLoadedClasses(&count, &classes); e != JVMTI_ERROR_NONE) {
    problem = "cannot list the loaded classes: " + jvmtiErrorName(jvmti, e);
    return nullptr;
  }
  jclass found = nullptr;
  for (jint i = 0; i < count; ++i) {
    char* signature = nullptr;
    bool match = false;
    // After a match, the remaining classes are not inspected but are still freed, so with two
    // classes of that name the first one listed is returned; a class whose signature cannot be
    // read is skipped.
    if (found == nullptr && jvmti->GetClassSignature(classes[i], &signature, nullptr) == JVMTI_ERROR_NONE) {
      match = nameFromSignature(signature) == className;
      jvmti->Deallocate(reinterpret_cast<unsigned char*>(signature));
    }
    if (match) {
      found = classes[i];
    } else {
      env->DeleteLocalRef(classes[i]);
    }
  }
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
  return found;
}

// Null when no VM is recorded or the calling thread is not attached; GetEnv never attaches it.
JNIEnv* currentEnv() {
  void* env = nullptr;
  JavaVM* vm = hookRegistry().vm;
  if (vm == nullptr || vm->GetEnv(&env, JNI_VERSION_1_8) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

// A null thread enables the event for all threads.
void enableEvent(jvmtiEvent event) { hookRegistry().jvmti->SetEventNotificationMode(JVMTI_ENABLE, event, nullptr); }

}  // namespace

std::string jvmtiErrorName(jvmtiEnv* jvmti, jvmtiError code) {
  char* name = nullptr;
  // This fallback is kept when the name cannot be had, e.g. "JVMTI error 99"; otherwise the result
  // looks like "JVMTI_ERROR_INVALID_CLASS (21)".
  std::string text = mg::format("JVMTI error {}", static_cast<int>(code));
  if (jvmti->GetErrorName(code, &name) == JVMTI_ERROR_NONE && name != nullptr) {
    text = mg::format("{} ({})", name, static_cast<int>(code));
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(name));
  }
  return text;
}

std::string_view nameFromSignature(std::string_view signature) {
  // "[I" fails the 'L' test and "I" is too short; "La;" is the shortest accepted and gives "a".
  if (signature.size() < 3 || signature.front() != 'L' || signature.back() != ';') return {};
  return signature.substr(1, signature.size() - 2);
}

std::string learnLoadedClasses() {
  // Process-wide: the scan runs once, and a failed attempt leaves `learnt` false so that the next
  // caller tries again.
  static std::mutex mutex;
  static bool learnt = false;
  std::lock_guard lock(mutex);
  if (learnt) return {};
  HookRegistry& r = hookRegistry();
  JNIEnv* env = currentEnv();
  if (env == nullptr) return "the calling thread is not attached to the JVM";
  jint count = 0;
  jclass* classes = nullptr;
  if (jvmtiError e = r.jvmti->GetLoadedClasses(&count, &classes); e != JVMTI_ERROR_NONE) {
    return "cannot list the loaded classes: " + jvmtiErrorName(r.jvmti, e);
  }
  for (jint i = 0; i < count; ++i) {
    char* signature = nullptr;
    if (r.jvmti->GetClassSignature(classes[i], &signature, nullptr) == JVMTI_ERROR_NONE) {
      // Array classes pass an empty view here.
      r.loadedNames.add(nameFromSignature(signature));
      r.jvmti->Deallocate(reinterpret_cast<unsigned char*>(signature));
    }
    env->DeleteLocalRef(classes[i]);
  }
  r.jvmti->Deallocate(reinterpret_cast<unsigned char*>(classes));
  // Set only after a full scan, so a list that failed part-way never counts as learnt.
  learnt = true;
  return {};
}

std::string retransformLoaded(std::string_view className, const std::atomic<bool>& taken) {
  HookRegistry& r = hookRegistry();
  JNIEnv* env = currentEnv();
  if (env == nullptr) return "the calling thread is not attached to the JVM";
  std::string problem;
  jclass loaded = findLoadedClass(env, r.jvmti, className, problem);
  // Being defined on another thread, its class-file hook past: it shows in
  // the list within moments.
  for (int tries = 0; loaded == nullptr && problem.empty() && !taken && tries < 50; ++tries) {
    // The wait is at most 50 × 2 ms, about 100 ms. It ends early once the class is listed, the
    // listing fails, or `taken` shows that the load ran the hook itself and needs no retransform.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    loaded = findLoadedClass(env, r.jvmti, className, problem);
  }
  // Still not found with no problem: the class is not held, and the empty result tells the caller
  // so.
  if (loaded == nullptr) return problem;
  jboolean modifiable = JNI_FALSE;
  r.jvmti->IsModifiableClass(loaded, &modifiable);
  if (modifiable == JNI_FALSE) {
    problem = "the class is already loaded and the JVM does not allow it to be changed";
  } else if (jvmtiError e = r.jvmti->RetransformClasses(1, &loaded); e != JVMTI_ERROR_NONE) {
    problem = "the class is already loaded and the JVM refused to retransform it: " + jvmtiErrorName(r.jvmti, e);
  }
  // The reference is released whichever way the retransform went.
  env->DeleteLocalRef(loaded);
  return problem;
}

void enableClassFileLoad() {
  HookRegistry& r = hookRegistry();
  // A plain flag, not atomic: it depends on the caller holding the registry's lock.
  if (r.classFileLoadOn) return;
  r.classFileLoadOn = true;
  enableEvent(JVMTI_EVENT_CLASS_FILE_LOAD_HOOK);
}

bool classInitialised(std::string_view className) {
  HookRegistry& r = hookRegistry();
  JNIEnv* env = currentEnv();
  // False also when the thread is detached, the class is not loaded or its status cannot be read.
  if (env == nullptr) return false;
  std::string problem;
  jclass loaded = findLoadedClass(env, r.jvmti, className, problem);
  if (loaded == nullptr) return false;
  jint status = 0;
  const bool initialised =
      r.jvmti->GetClassStatus(loaded, &status) == JVMTI_ERROR_NONE && (status & JVMTI_CLASS_STATUS_INITIALIZED) != 0;
  env->DeleteLocalRef(loaded);
  return initialised;
}

std::string ensureEnvironment() {
  HookRegistry& r = hookRegistry();
  // Once stored, the environment is reused, so repeated requests cost nothing.
  if (r.jvmti != nullptr) return {};
  if (r.vm == nullptr) return "the loader has no JavaVM";
  void* env = nullptr;
  // Asking GetEnv for a JVMTI version gives a new environment of its own, separate from any other
  // agent's capabilities and callbacks.
  if (jint got = r.vm->GetEnv(&env, JVMTI_VERSION_1_2); got != JNI_OK || env == nullptr) {
    return mg::format("no JVMTI 1.2 environment for hooks (GetEnv returned {})", got);
  }
  auto* jvmti = static_cast<jvmtiEnv*>(env);
  jvmtiCapabilities capabilities{};
  // The only capability requested; RetransformClasses needs it.
  capabilities.can_retransform_classes = 1;
  if (jvmtiError e = jvmti->AddCapabilities(&capabilities); e != JVMTI_ERROR_NONE) {
    return "the JVM refused can_retransform_classes: " + jvmtiErrorName(jvmti, e);
  }
  jvmtiEventCallbacks callbacks{};
  callbacks.ClassFileLoadHook = &onClassFileLoad;
  if (jvmtiError e = jvmti->SetEventCallbacks(&callbacks, static_cast<jint>(sizeof callbacks)); e != JVMTI_ERROR_NONE) {
    return "the JVM refused the hooks' callbacks: " + jvmtiErrorName(jvmti, e);
  }
  // Stored only after every step succeeded, so a failure leaves it null and the next request
  // starts again with a fresh GetEnv.
  r.jvmti = jvmti;
  // On before the loaded classes are listed, so no load falls between.
  enableClassFileLoad();
  return {};
}

}  // namespace mg::transform
