#include "agent/ArgumentMap.hpp"

#include <optional>
#include <string>

#include "platform/Wtf8.hpp"

namespace mg::Agent {
namespace {

// Copies element i of the array; nullopt for a null element or unreadable text.
std::optional<std::string> readElement(JNIEnv* env, jobjectArray array, jsize i) {
  auto str = static_cast<jstring>(env->GetObjectArrayElement(array, i));
  if (str == nullptr) return std::nullopt;
  std::optional<std::string> result;
  const jsize length = env->GetStringLength(str);
  if (const jchar* units = env->GetStringChars(str, nullptr); units != nullptr) {
    // Standard UTF-8, not the JVM's modified form (which writes a character
    // outside the Basic Multilingual Plane as two 3-byte surrogates and NUL
    // as two bytes): paths must reach the file system as the user typed them.
    result.emplace(platform::wtf8FromUtf16(units, static_cast<std::size_t>(length)));
    env->ReleaseStringChars(str, units);
  } else if (env->ExceptionCheck()) {
    // Out of memory in the JVM: skip this element rather than keep calling
    // JNI with an exception pending.
    env->ExceptionClear();
  }
  // The array may be longer than the JVM's guaranteed local-reference capacity.
  env->DeleteLocalRef(str);
  return result;
}

}  // namespace

ArgumentMap readArgumentMap(JNIEnv* env, jobjectArray array) {
  ArgumentMap args;
  if (array == nullptr) return args;
  const jsize length = env->GetArrayLength(array);
  for (jsize i = 0; i + 1 < length; i += 2) {
    auto key = readElement(env, array, i);
    auto value = readElement(env, array, i + 1);
    if (!key || !value) continue;
    key->erase(0, 2);
    args.try_emplace(std::move(*key), std::move(*value));
  }
  return args;
}

std::vector<std::string> readArgumentList(JNIEnv* env, jobjectArray array) {
  std::vector<std::string> list;
  if (array == nullptr) return list;
  const jsize length = env->GetArrayLength(array);
  for (jsize i = 0; i < length; ++i) list.push_back(readElement(env, array, i).value_or(std::string()));
  return list;
}

}  // namespace mg::Agent
