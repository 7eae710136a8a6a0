/*
 * Makes the class that hooked code calls into, and gets a copy of it into each class loader that
 * needs one. The bytes are built once: a hand-written empty class, then one public static native
 * method added for each dispatchNatives entry. prepareDispatchFor runs while a hooked class loads.
 * Under a lock, it finds or defines the copy for the class's loader and binds its natives. If the
 * class belongs to a named module, it also makes that module read the copy's module. The copies
 * live in a list that keeps the loader weakly and the class as a global reference.
 */
#include "transform/DispatchClass.hpp"

#include <mutex>
#include <string>
#include <vector>

#include "marrowgate/classfile/ClassFile.hpp"
#include "marrowgate/classfile/Edits.hpp"
#include "marrowgate/format.hpp"
#include "transform/DispatchNatives.hpp"
#include "transform/HookCode.hpp"
#include "transform/HookEnvironment.hpp"

namespace mg::transform {
namespace {

// A public final class of version 52 extending java/lang/Object, no members.
std::vector<std::uint8_t> emptyClass(std::string_view name) {
  std::vector<std::uint8_t> out = {0xCA, 0xFE, 0xBA, 0xBE, 0, 0, 0, 52, 0, 5};
  // Writes a two-byte value high byte first.
  auto u2 = [&](std::size_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
  };
  // Byte by byte: GCC 12 at -O3 takes inserted ranges for overflows.
  auto utf8 = [&](std::string_view text) {
    out.push_back(1);
    u2(text.size());
    for (char c : text) out.push_back(static_cast<std::uint8_t>(c));
  };
  auto classRef = [&](std::size_t nameIndex) {
    out.push_back(7);
    u2(nameIndex);
  };
  utf8(name);                         // #1
  classRef(1);                        // #2
  utf8("java/lang/Object");           // #3
  classRef(3);                        // #4
  u2(0x0001 | 0x0010 | 0x0020);       // public final super
  u2(2);                              // this
  u2(4);                              // super
  for (int i = 0; i < 4; ++i) u2(0);  // interfaces, fields, methods, attributes
  return out;
}

std::vector<std::uint8_t> makeDispatchClass() {
  // The hand-built class is parsed back, so the natives are added through the same editing code
  // used for hooked classes.
  auto read = classfile::ClassFile::tryRead(emptyClass(kDispatchClass));
  if (!read) throw std::runtime_error("the dispatch class does not read back: " + read.error);
  for (const DispatchNative& native : dispatchNatives()) {
    const auto added = classfile::addMethod(
        *read.classFile, classfile::access::kPublic | classfile::access::kStatic | classfile::access::kNative,
        native.name, native.descriptor);
    // A throw here escapes the static initialiser in dispatchClassBytes. That leaves the bytes
    // unbuilt, so the next call tries again.
    if (!added) throw std::runtime_error("the dispatch class cannot take " + native.name + ": " + added.reason());
  }
  return read.classFile->write();
}

// One copy per loader; loaders are held weakly, so a game's class loader
// can still go (its copy goes with it).
struct Defined {
  jweak loader = nullptr;     // null for the boot loader
  jclass dispatch = nullptr;  // global
};

// Guards the list of copies and the defining of new ones. prepareDispatchFor holds it across both.
std::mutex g_lock;
std::vector<Defined>& definedCopies() {
  // Allocated and never deleted, so the list is not destroyed when the process exits.
  static auto* all = new std::vector<Defined>();
  return *all;
}

// Takes and clears the pending exception and describes it with toString. It falls back to fixed
// text when there is none or no description can be had.
std::string pendingException(JNIEnv* env) {
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  if (thrown == nullptr) return "no reason given";
  std::string text = "an exception";
  jclass throwable = env->FindClass("java/lang/Throwable");
  jmethodID toString = throwable == nullptr ? nullptr : env->GetMethodID(throwable, "toString", "()Ljava/lang/String;");
  if (toString != nullptr) {
    auto description = static_cast<jstring>(env->CallObjectMethod(thrown, toString));
    if (description != nullptr) {
      const char* chars = env->GetStringUTFChars(description, nullptr);
      if (chars != nullptr) {
        text = chars;
        env->ReleaseStringUTFChars(description, chars);
      }
    }
  }
  // Clears again, since FindClass or the toString call may itself have thrown.
  env->ExceptionClear();
  return text;
}

// The copy in `loader`, defined and bound if it has none yet; null with the
// reason when it cannot be.
jclass dispatchIn(JNIEnv* env, jobject loader, std::string& problem) {
  for (const Defined& d : definedCopies()) {
    // The boot loader (null) matches only the null entry. Other loaders are compared with
    // IsSameObject against the weak reference. An entry whose loader has been collected then
    // compares unequal to a live loader.
    if (loader == nullptr ? d.loader == nullptr : (d.loader != nullptr && env->IsSameObject(d.loader, loader))) {
      return d.dispatch;
    }
  }
  const auto& bytes = dispatchClassBytes();
  // The class is defined in the hooked class's own loader, so that code can resolve it by name.
  jclass defined = env->DefineClass(std::string(kDispatchClass).c_str(), loader,
                                    reinterpret_cast<const jbyte*>(bytes.data()), static_cast<jsize>(bytes.size()));
  if (defined == nullptr) {
    problem = "the loader's dispatch class could not be defined in the class's loader: " + pendingException(env);
    return nullptr;
  }
  std::vector<JNINativeMethod> methods;
  for (const DispatchNative& native : dispatchNatives()) {
    // The JNI header declares JNINativeMethod's name and signature as non-const char*, hence the
    // const_cast.
    methods.push_back(
        {const_cast<char*>(native.name.c_str()), const_cast<char*>(native.descriptor.c_str()), native.function});
  }
  if (env->RegisterNatives(defined, methods.data(), static_cast<jint>(methods.size())) != JNI_OK) {
    problem = "the loader's dispatch class could not bind its natives: " + pendingException(env);
    env->DeleteLocalRef(defined);
    return nullptr;
  }
  // The loader is kept weakly and the class as a global reference, so the copy outlives this
  // call's local reference. The local reference is then released.
  Defined copy{loader == nullptr ? nullptr : env->NewWeakGlobalRef(loader),
               static_cast<jclass>(env->NewGlobalRef(defined))};
  env->DeleteLocalRef(defined);
  definedCopies().push_back(copy);
  return copy.dispatch;
}

}  // namespace

// Built on the first call and shared afterwards. C++ makes the static's initialisation
// thread-safe.
const std::vector<std::uint8_t>& dispatchClassBytes() {
  static const std::vector<std::uint8_t> bytes = makeDispatchClass();
  return bytes;
}

std::string prepareDispatchFor(JNIEnv* env, jvmtiEnv* jvmti, jobject loader, std::string_view className) {
  if (env == nullptr) return "the JVM gave no JNI environment with the class";
  // One lock covers both the lookup and the define, so two threads loading classes in the same
  // loader cannot both define a copy.
  std::lock_guard lock(g_lock);
  std::string problem;
  jclass dispatch = dispatchIn(env, loader, problem);
  if (dispatch == nullptr) return problem;
  // A class of a named module reads only what its module reads: it must
  // read the dispatch class's (unnamed) module.
  const auto slash = className.rfind('/');
  // The package is everything before the last slash, so "a/b/C" gives "a/b". A class with no slash
  // gives an empty package.
  const std::string package(slash == std::string_view::npos ? std::string_view() : className.substr(0, slash));
  jobject module = nullptr;
  // If there is no named module for the package, the class reads everything, and there is nothing
  // to add.
  if (jvmti->GetNamedModule(loader, package.c_str(), &module) != JVMTI_ERROR_NONE || module == nullptr) return {};
  jobject dispatchModule = env->GetModule(dispatch);
  // If the copy has no module object, no reads edge is added and the call counts as done.
  jvmtiError e = dispatchModule == nullptr ? JVMTI_ERROR_NONE : jvmti->AddModuleReads(module, dispatchModule);
  env->DeleteLocalRef(module);
  if (dispatchModule != nullptr) env->DeleteLocalRef(dispatchModule);
  if (e != JVMTI_ERROR_NONE) {
    return "its module cannot be made to read the loader's dispatch class: " + jvmtiErrorName(jvmti, e);
  }
  return {};
}

}  // namespace mg::transform
