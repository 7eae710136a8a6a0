// The hooks' ClassFileLoadHook: a hooked class goes through the class hooks
// of every mod, then gets the entry calls of the method hooks.
#include <algorithm>
#include <cstring>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "marrowgate/classfile/ClassFile.hpp"
#include "marrowgate/classfile/Edits.hpp"
#include "marrowgate/format.hpp"
#include "transform/HookDispatch.hpp"
#include "transform/HookRegistry.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {
namespace {

using logging::Level;

void emitInto(void* sink, const std::uint8_t* bytes, std::size_t size) {
  static_cast<std::vector<std::uint8_t>*>(sink)->assign(bytes, bytes + size);
}

// Runs the class hooks in order; true when the bytes changed (then in `owned`).
bool runClassHooks(std::string_view className, const std::vector<ClassHook*>& hooks,
                   std::span<const std::uint8_t>& current, std::vector<std::uint8_t>& owned) {
  bool changed = false;
  const std::string name(className);
  for (ClassHook* hook : hooks) {
    std::vector<std::uint8_t> out;
    ServiceError error{};
    const std::int32_t status =
        hook->fn(hook->user, name.c_str(), current.data(), current.size(), &out, &emitInto, &error);
    if (status == kHookUnchanged) continue;
    if (status != kHookReplaced) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} failed, the class is left unchanged: {}",
                                         hook->ownerInLog, className, error.text));
      continue;
    }
    auto reread = classfile::ClassFile::tryRead(out);
    std::string problem = reread ? std::string() : reread.error;
    if (reread && reread.classFile->name() != className) {
      problem = mg::format("it names the class {}", reread.classFile->name());
    }
    if (!problem.empty()) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} returned bytes that do not parse, the class is left "
                                         "unchanged: {}",
                                         hook->ownerInLog, className, problem));
      continue;
    }
    owned = std::move(out);
    current = owned;
    changed = true;
  }
  return changed;
}

// Adds a native and an entry call per method hook. Several entry calls on one
// method run in reverse order of insertion, so the last mod's goes in first.
// A hook that cannot go in is left out with its reason: the class the JVM
// gets is always one it accepts.
bool addMethodHooks(std::string_view className, const std::vector<MethodHook*>& hooks,
                    std::span<const std::uint8_t>& current, std::vector<std::uint8_t>& owned) {
  auto read = classfile::ClassFile::tryRead(current);
  if (!read) {
    for (MethodHook* hook : hooks) {
      logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} not installed: the class cannot be read: {}",
                                         hook->ownerInLog, className, hook->method, hook->descriptor, read.error));
    }
    return false;
  }
  classfile::ClassFile& cls = *read.classFile;
  const bool isInterface = (cls.accessFlags() & classfile::access::kInterface) != 0;
  bool changed = false;
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    MethodHook* hook = *it;
    std::string problem;
    const auto target = cls.findMethod(hook->method, hook->descriptor);
    if (!target) {
      problem = "the class has no such method";
    } else if (isInterface) {
      // Checked before anything is added: the JVM refuses a whole interface
      // that declares a native method, and the game with it.
      problem = "it is an interface, and an interface cannot declare the native method the call goes through";
    } else if (auto added = classfile::addMethod(cls,
                                                 classfile::access::kPrivate | classfile::access::kStatic |
                                                     classfile::access::kNative | classfile::access::kSynthetic,
                                                 hook->nativeName, kNativeDescriptor);
               !added.ok()) {
      problem = added.reason();
    } else if (auto inserted = classfile::insertEntryCall(
                   cls, *target, classfile::EntryCall{className, hook->nativeName, kNativeDescriptor, false});
               !inserted.ok()) {
      problem = inserted.reason();
    }
    if (!problem.empty()) {
      logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} not installed: {}", hook->ownerInLog, className,
                                         hook->method, hook->descriptor, problem));
      continue;
    }
    hook->installed = true;
    changed = true;
  }
  if (changed) {
    owned = cls.write();
    current = owned;
  }
  return changed;
}

}  // namespace

void JNICALL onClassFileLoad(jvmtiEnv* jvmti, JNIEnv*, jclass, jobject, const char* name, jobject, jint length,
                             const unsigned char* data, jint* newLength, unsigned char** newData) {
  HookRegistry& r = hookRegistry();
  if (name == nullptr || !r.hookedNames.contains(name)) return;
  std::vector<ClassHook*> classHooks;
  std::vector<MethodHook*> methodHooks;
  {
    std::shared_lock lock(r.mutex);
    auto found = r.classes.find(std::string_view(name));
    if (found == r.classes.end()) return;
    for (auto& h : found->second.classHooks) classHooks.push_back(h.get());
    for (auto& h : found->second.methodHooks) methodHooks.push_back(h.get());
  }
  std::sort(classHooks.begin(), classHooks.end(), inLoadOrder<ClassHook>);
  std::sort(methodHooks.begin(), methodHooks.end(), inLoadOrder<MethodHook>);

  std::span<const std::uint8_t> current(data, static_cast<std::size_t>(length));
  std::vector<std::uint8_t> owned;
  bool changed = false;
  try {
    changed = runClassHooks(name, classHooks, current, owned);
    if (!methodHooks.empty()) changed = addMethodHooks(name, methodHooks, current, owned) || changed;
  } catch (const std::exception& e) {
    // Out of memory at worst; the class stays as the JVM gave it.
    if (auto& logger = r.logger) logger->log(Level::Error, "Hooks on {} failed: {}", name, e.what());
    return;
  }
  if (!changed) return;
  unsigned char* out = nullptr;
  if (jvmti->Allocate(static_cast<jlong>(current.size()), &out) != JVMTI_ERROR_NONE) return;
  std::memcpy(out, current.data(), current.size());
  *newData = out;
  *newLength = static_cast<jint>(current.size());
}

}  // namespace mg::transform
