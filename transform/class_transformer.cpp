#include "transform/class_transformer.hpp"

#include <cstddef>
#include <cstring>
#include <iostream>
#include <set>

namespace {

// Built during static initialisation, before the JVM can call the hook, and
// never changed afterwards: the hook reads them without a lock.
const std::set<std::string> TARGET_CLASSES = {
    "net/minecraft/client/Minecraft",
    "net/minecraft/client/main/Main",
    "net/minecraft/server/MinecraftServer",
};

// The trailing slash matters: "com/sun/" must not skip "com/sunrise/".
const std::set<std::string> EXCLUDED_PREFIXES = {
    "java/",
    "javax/",
    "sun/",
    "jdk/",
    "com/sun/",
    "org/prismlauncher/",
    "org/gtm/",
    "com/google/",
    "org/apache/",
    "org/slf4j/",
    "org/lwjgl/",
    "org/objectweb/",
    "io/",
    "okhttp3/",
    "okio/",
    "kotlin/",
    "scala/",
    "org/json/",
    "com/mojang/",
    "org/spongepowered/",
    "org/reflections/",
    "oshi/",
    "net/minecrell/",
    "org/checkerframework/",
};

}  // namespace

void JNICALL ClassTransformer::classFileLoadHook(jvmtiEnv* jvmti_env, JNIEnv* /*jni_env*/,
                                                 jclass /*class_being_redefined*/, jobject /*loader*/,
                                                 const char* name, jobject /*protection_domain*/,
                                                 jint class_data_len, const unsigned char* class_data,
                                                 jint* new_class_data_len, unsigned char** new_class_data) {
  if (name == nullptr) return;
  // Nothing may unwind into the JVM; on any failure the class keeps its bytes.
  try {
    const std::string className(name);
    for (const std::string& prefix : EXCLUDED_PREFIXES) {
      if (className.starts_with(prefix)) return;
    }
    if (!shouldTransform(className)) return;

    std::cout << "[Marrowgate] Transforming class: " << className << std::endl;
    transformClass(jvmti_env, class_data, class_data_len, new_class_data, new_class_data_len);
  } catch (...) {
  }
}

bool ClassTransformer::shouldTransform(const std::string& name) {
  return TARGET_CLASSES.contains(name);
}

bool ClassTransformer::transformClass(jvmtiEnv* jvmti_env, const unsigned char* class_data, jint class_data_len,
                                      unsigned char** new_class_data, jint* new_class_data_len) {
  // A negative length is refused here rather than trusting Allocate to reject
  // it: widened to a size it would ask for (and copy) nearly 2^64 bytes.
  if (class_data == nullptr || class_data_len <= 0) return false;
  if (jvmti_env == nullptr || new_class_data == nullptr || new_class_data_len == nullptr) return false;

  unsigned char* copy = nullptr;
  if (jvmti_env->Allocate(static_cast<jlong>(class_data_len), &copy) != JVMTI_ERROR_NONE || copy == nullptr) {
    return false;
  }
  std::memcpy(copy, class_data, static_cast<std::size_t>(class_data_len));
  // The JVM takes ownership of the copy and deallocates it.
  *new_class_data = copy;
  *new_class_data_len = class_data_len;

  std::cout << "[Marrowgate] Successfully copied class (no transformation applied)" << std::endl;
  return true;
}
