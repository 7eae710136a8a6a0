#pragma once
// Class and method hooks, for mods that link Marrowgate::jvm. Ask from the
// mod's constructor or start(); class names are internal ("a/b/C").
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <jni.h>

#include "marrowgate/Result.hpp"
#include "marrowgate/classfile/ClassFile.hpp"

namespace mg::jvm {

// Sees the bytes of the class when it loads; returns new bytes, or nullopt to
// leave them as they are. Called on whichever thread loads the class.
using ClassBytesHook = std::function<std::optional<std::vector<std::uint8_t>>(std::span<const std::uint8_t> bytes)>;
// Edits a toolkit model of the class; written back only when it was edited.
using ClassModelHook = std::function<void(classfile::ClassFile& cls)>;
// Runs at the entry of a method with the calling thread's JNIEnv and the
// receiver (null in a static method).
using MethodEntryHook = std::function<void(JNIEnv* env, jobject receiver)>;

// A class already loaded is retransformed when the JVM allows it; otherwise
// the hook is refused with the reason. Hooks of several mods on one class run
// in module load order; a hook that throws, or returns bytes that do not
// parse, leaves the class unchanged and is reported once in the game's log.
Status hookClassBytes(std::string_view className, ClassBytesHook hook);
Status hookClass(std::string_view className, ClassModelHook hook);

// A call at the entry of className.methodName(descriptor). Refused when the
// class is already loaded (a loaded class cannot gain the native method the
// call goes through). A function that throws skips its call and is reported
// once.
Status hookMethodEntry(std::string_view className, std::string_view methodName, std::string_view descriptor,
                       MethodEntryHook hook);

}  // namespace mg::jvm
