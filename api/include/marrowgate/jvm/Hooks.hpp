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
#include "marrowgate/Services.hpp"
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

// A call at the entry of className.methodName(descriptor), which sees the
// receiver only (hookEntry below sees and may change the arguments too). A
// class already loaded is retransformed; constructors are refused (the
// receiver is not initialised at their entry). A function that throws skips
// its call and is reported once.
Status hookMethodEntry(std::string_view className, std::string_view methodName, std::string_view descriptor,
                       MethodEntryHook hook);

// One call of a hooked method as a behaviour hook sees it. Types are JNI
// letters (Z B C S I J F D, L for objects and arrays, V for void). A change
// takes effect when the hook returns normally and the value fits the
// method's type: an int given for a boolean, byte, char or short must lie in
// its range, an object must be null or an instance of the declared class;
// a change that does not fit is dropped and reported once.
class HookedCall {
 public:
  explicit HookedCall(mg::BehaviourCall& call) noexcept : call_(call) {}
  // A view of one call, handed to the hooks by reference.
  HookedCall(const HookedCall&) = delete;
  HookedCall& operator=(const HookedCall&) = delete;

  // Take the environment from here (or from mg::jvm::env() or vm()) to call
  // JNI in a hook: a Java exception left pending is looked for only after a
  // hook that took it.
  JNIEnv* env() const noexcept {
    tookEnv_ = true;
    return static_cast<JNIEnv*>(call_.jniEnv);
  }
  bool tookEnv() const noexcept { return tookEnv_; }
  // The class that declares the hooked method.
  jclass hookedClass() const noexcept { return static_cast<jclass>(call_.hookedClass); }
  // Null in a static method, for a static call and at a constructor's entry.
  jobject receiver() const noexcept { return static_cast<jobject>(call_.receiver); }

  std::size_t argumentCount() const noexcept { return call_.argumentCount; }
  char argumentType(std::size_t i) const noexcept { return call_.argumentTypes[i]; }
  // Argument i as it stands (an earlier hook's change included).
  jvalue argument(std::size_t i) const noexcept;
  void setArgument(std::size_t i, jboolean value) noexcept;
  void setArgument(std::size_t i, jbyte value) noexcept;
  void setArgument(std::size_t i, jchar value) noexcept;
  void setArgument(std::size_t i, jshort value) noexcept;
  void setArgument(std::size_t i, jint value) noexcept;
  void setArgument(std::size_t i, jlong value) noexcept;
  void setArgument(std::size_t i, jfloat value) noexcept;
  void setArgument(std::size_t i, jdouble value) noexcept;
  void setArgument(std::size_t i, jobject value) noexcept;

  char resultType() const noexcept { return call_.resultType; }
  // An exit hook: the value about to be returned.
  jvalue result() const noexcept;
  // An exit hook: returns this instead. An entry hook: cancels the call, the
  // method returns this at once. A call redirect: the call is not made, this
  // is its result. The void forms: an entry hook cancels, a redirect skips.
  void setResult() noexcept;
  void setResult(jboolean value) noexcept;
  void setResult(jbyte value) noexcept;
  void setResult(jchar value) noexcept;
  void setResult(jshort value) noexcept;
  void setResult(jint value) noexcept;
  void setResult(jlong value) noexcept;
  void setResult(jfloat value) noexcept;
  void setResult(jdouble value) noexcept;
  void setResult(jobject value) noexcept;

 private:
  mg::BehaviourCall& call_;
  mutable bool tookEnv_ = false;
};

using BehaviourHook = std::function<void(HookedCall& call)>;

// At the entry of className.methodName(descriptor), before its body: sees
// and may change the arguments, and may cancel the call with setResult
// (never in a constructor, which must run super() first).
Status hookEntry(std::string_view className, std::string_view methodName, std::string_view descriptor,
                 BehaviourHook hook);
// At every normal return of the method (constructors included): sees and
// may replace the value about to be returned. Not after a cancel.
Status hookExit(std::string_view className, std::string_view methodName, std::string_view descriptor,
                BehaviourHook hook);

// A call inside a method, by the owner, name and descriptor the call site
// names.
struct CallSite {
  std::string_view owner;
  std::string_view name;
  std::string_view descriptor;
  // 0: every such call in the method; n: only the n-th in bytecode order
  // (javac copies a finally block into each path: each copy counts).
  int occurrence = 0;
};
// Every matching call inside className.methodName(descriptor) asks the hook
// first: it sees the receiver (null for a static call) and the arguments,
// may change them, and may give the result itself (setResult), in which case
// the call is not made. Calls to constructors and invokedynamic are not
// redirected.
Status redirectCall(std::string_view className, std::string_view methodName, std::string_view descriptor,
                    const CallSite& call, BehaviourHook hook);

}  // namespace mg::jvm
