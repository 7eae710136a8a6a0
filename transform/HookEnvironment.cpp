#include "transform/HookEnvironment.hpp"

#include "marrowgate/format.hpp"
#include "transform/HookDispatch.hpp"
#include "transform/HookRegistry.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {
namespace {

// The loaded class of that name (a local reference), or null.
jclass findLoadedClass(JNIEnv* env, jvmtiEnv* jvmti, std::string_view className, std::string& problem) {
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

JNIEnv* currentEnv() {
  void* env = nullptr;
  JavaVM* vm = hookRegistry().vm;
  if (vm == nullptr || vm->GetEnv(&env, JNI_VERSION_1_8) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

void enableEvent(jvmtiEvent event) { hookRegistry().jvmti->SetEventNotificationMode(JVMTI_ENABLE, event, nullptr); }

}  // namespace

std::string jvmtiErrorName(jvmtiEnv* jvmti, jvmtiError code) {
  char* name = nullptr;
  std::string text = mg::format("JVMTI error {}", static_cast<int>(code));
  if (jvmti->GetErrorName(code, &name) == JVMTI_ERROR_NONE && name != nullptr) {
    text = mg::format("{} ({})", name, static_cast<int>(code));
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(name));
  }
  return text;
}

std::string_view nameFromSignature(std::string_view signature) {
  if (signature.size() < 3 || signature.front() != 'L' || signature.back() != ';') return {};
  return signature.substr(1, signature.size() - 2);
}

std::string retransformIfLoaded(std::string_view className) {
  HookRegistry& r = hookRegistry();
  JNIEnv* env = currentEnv();
  if (env == nullptr) return "the calling thread is not attached to the JVM";
  std::string problem;
  jclass loaded = findLoadedClass(env, r.jvmti, className, problem);
  if (loaded == nullptr) return problem;
  jboolean modifiable = JNI_FALSE;
  r.jvmti->IsModifiableClass(loaded, &modifiable);
  if (modifiable == JNI_FALSE) {
    problem = "the class is already loaded and the JVM does not allow it to be changed";
  } else if (jvmtiError e = r.jvmti->RetransformClasses(1, &loaded); e != JVMTI_ERROR_NONE) {
    problem = "the class is already loaded and the JVM refused to retransform it: " + jvmtiErrorName(r.jvmti, e);
  }
  env->DeleteLocalRef(loaded);
  return problem;
}

bool alreadyLoaded(std::string_view className, std::string& problem) {
  JNIEnv* env = currentEnv();
  if (env == nullptr) {
    problem = "the calling thread is not attached to the JVM";
    return true;
  }
  jclass loaded = findLoadedClass(env, hookRegistry().jvmti, className, problem);
  if (loaded == nullptr) return !problem.empty();
  env->DeleteLocalRef(loaded);
  problem = "the class is already loaded, and a loaded class cannot gain the native method the call goes through";
  return true;
}

void enableClassFileLoad() {
  HookRegistry& r = hookRegistry();
  if (r.classFileLoadOn) return;
  r.classFileLoadOn = true;
  enableEvent(JVMTI_EVENT_CLASS_FILE_LOAD_HOOK);
}

void enableClassPrepare() {
  HookRegistry& r = hookRegistry();
  if (r.classPrepareOn) return;
  r.classPrepareOn = true;
  enableEvent(JVMTI_EVENT_CLASS_PREPARE);
}

std::string ensureEnvironment() {
  HookRegistry& r = hookRegistry();
  if (r.jvmti != nullptr) return {};
  if (r.vm == nullptr) return "the loader has no JavaVM";
  void* env = nullptr;
  if (jint got = r.vm->GetEnv(&env, JVMTI_VERSION_1_2); got != JNI_OK || env == nullptr) {
    return mg::format("no JVMTI 1.2 environment for hooks (GetEnv returned {})", got);
  }
  auto* jvmti = static_cast<jvmtiEnv*>(env);
  jvmtiCapabilities capabilities{};
  capabilities.can_retransform_classes = 1;
  if (jvmtiError e = jvmti->AddCapabilities(&capabilities); e != JVMTI_ERROR_NONE) {
    return "the JVM refused can_retransform_classes: " + jvmtiErrorName(jvmti, e);
  }
  jvmtiEventCallbacks callbacks{};
  callbacks.ClassFileLoadHook = &onClassFileLoad;
  callbacks.ClassPrepare = &bindHookNatives;
  if (jvmtiError e = jvmti->SetEventCallbacks(&callbacks, static_cast<jint>(sizeof callbacks)); e != JVMTI_ERROR_NONE) {
    return "the JVM refused the hooks' callbacks: " + jvmtiErrorName(jvmti, e);
  }
  r.jvmti = jvmti;
  return {};
}

}  // namespace mg::transform
