#include "agent/ArgumentMap.hpp"

#include <optional>
#include <string>

namespace mg::Agent {
namespace {

void appendCodePoint(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Standard UTF-8, not the JVM's modified form (which writes a character
// outside the Basic Multilingual Plane as two 3-byte surrogates and NUL as two
// bytes): paths must reach the file system as the user typed them. A lone
// surrogate keeps its 3-byte form (WTF-8), so nothing is lost.
std::string utf16_to_wtf8(const jchar* units, jsize length) {
  std::string out;
  out.reserve(static_cast<std::size_t>(length));
  for (jsize i = 0; i < length; ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    }
    appendCodePoint(out, c);
  }
  return out;
}

// Copies element i of the array; nullopt for a null element or unreadable text.
std::optional<std::string> readElement(JNIEnv* env, jobjectArray array, jsize i) {
  auto str = static_cast<jstring>(env->GetObjectArrayElement(array, i));
  if (str == nullptr) return std::nullopt;
  std::optional<std::string> result;
  const jsize length = env->GetStringLength(str);
  if (const jchar* units = env->GetStringChars(str, nullptr); units != nullptr) {
    result.emplace(utf16_to_wtf8(units, length));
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

}  // namespace mg::Agent
