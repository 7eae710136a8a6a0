#include "transform/class_transformer.hpp"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <string_view>

namespace {

// Constant tables: nothing to construct before the JVM's first callback and
// nothing to destroy while a late class load may still read them.
constexpr std::array<std::string_view, 3> TARGET_CLASSES = {
    "net/minecraft/client/Minecraft",
    "net/minecraft/client/main/Main",
    "net/minecraft/server/MinecraftServer",
};

// The trailing slash matters: "com/sun/" must not skip "com/sunrise/".
constexpr std::array<std::string_view, 24> EXCLUDED_PREFIXES = {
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

// For each first byte, the prefixes that begin with it (one bit each), so a
// name is compared only with the few prefixes that can match; most names
// from the JDK and the libraries are settled after two or three byte compares.
using PrefixMask = std::uint32_t;
static_assert(EXCLUDED_PREFIXES.size() <= sizeof(PrefixMask) * 8);

constexpr std::array<PrefixMask, 256> buildPrefixIndex() {
  std::array<PrefixMask, 256> index{};
  for (std::size_t i = 0; i < EXCLUDED_PREFIXES.size(); ++i) {
    // An empty prefix would match every name; the table must not hold one.
    if (EXCLUDED_PREFIXES[i].empty()) throw "empty excluded prefix";
    index[static_cast<unsigned char>(EXCLUDED_PREFIXES[i][0])] |= PrefixMask{1} << i;
  }
  return index;
}

constexpr std::array<PrefixMask, 256> kPrefixIndex = buildPrefixIndex();

// `name` is NUL-terminated: a prefix compare stops at the first differing byte,
// so it never reads past the name's end.
bool isExcluded(const char* name) noexcept {
  PrefixMask candidates = kPrefixIndex[static_cast<unsigned char>(name[0])];
  while (candidates != 0) {
    const int i = std::countr_zero(candidates);
    candidates &= candidates - 1;
    const std::string_view prefix = EXCLUDED_PREFIXES[static_cast<std::size_t>(i)];
    if (std::strncmp(name, prefix.data(), prefix.size()) == 0) return true;
  }
  return false;
}

bool isTarget(std::string_view name) noexcept {
  for (std::string_view target : TARGET_CLASSES) {
    if (name == target) return true;
  }
  return false;
}

}  // namespace

void JNICALL ClassTransformer::classFileLoadHook(jvmtiEnv* jvmti_env, JNIEnv* /*jni_env*/,
                                                 jclass /*class_being_redefined*/, jobject /*loader*/, const char* name,
                                                 jobject /*protection_domain*/, jint class_data_len,
                                                 const unsigned char* class_data, jint* new_class_data_len,
                                                 unsigned char** new_class_data) {
  // Runs for every class the JVM loads: no copy of the name, no allocation
  // until a target is found.
  if (name == nullptr || isExcluded(name) || !isTarget(name)) return;
  // Nothing may unwind into the JVM; on any failure the class keeps its bytes.
  try {
    std::cout << "[Marrowgate] Transforming class: " << name << std::endl;
    transformClass(jvmti_env, class_data, class_data_len, new_class_data, new_class_data_len);
  } catch (...) {
  }
}

bool ClassTransformer::shouldTransform(const std::string& name) { return isTarget(name); }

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
