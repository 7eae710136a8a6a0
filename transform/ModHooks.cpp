/*
 * Files mods' hooks on Java classes and applies them through JVMTI as the JVM loads those classes.
 * Class hooks and method hooks are kept per class name in one State under a shared_mutex;
 * HookedNames mirrors its keys, so load callbacks turn away unhooked classes without taking the
 * lock. When a hooked class loads, its class hooks rewrite the bytes in load order, and each
 * method hook then adds a private static native plus an entry call to it. At class prepare, those
 * natives are bound with RegisterNatives to fixed per-slot functions that dispatch to the hook.
 * prepareModHooks must run before any add, because the JVMTI environment is made from its JavaVM.
 */
#include "transform/ModHooks.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "marrowgate/classfile/ClassFile.hpp"
#include "marrowgate/classfile/Edits.hpp"
#include "marrowgate/format.hpp"
#include "transform/HookOwner.hpp"
#include "transform/HookedNames.hpp"

namespace mg::transform {
namespace {

using logging::Level;

// reported lets logOnce write at most one error per hook.
struct ClassHook {
  std::string owner;  // module file: the load order
  // Breaks ties between hooks of one module, in the order they were filed.
  std::uint64_t sequence = 0;
  ClassHookFn fn = nullptr;
  void* user = nullptr;
  std::atomic<bool> reported{false};
};

// slot indexes both State::slots and kNatives; nativeName is built from the slot, so each hook
// binds to its own function.
struct MethodHook {
  std::string owner;
  std::uint64_t sequence = 0;
  std::string className;
  std::string method;
  std::string descriptor;
  std::string nativeName;  // the native the entry call goes to
  std::size_t slot = 0;
  MethodHookFn fn = nullptr;
  void* user = nullptr;
  std::atomic<bool> installed{false};  // its entry call is in the class
  std::atomic<bool> reported{false};
};

template <class Hook>
bool inLoadOrder(const Hook* a, const Hook* b) {
  // Orders by module file first, then by filing sequence.
  return std::tie(a->owner, a->sequence) < std::tie(b->owner, b->sequence);
}

struct HookedClass {
  std::vector<std::unique_ptr<ClassHook>> classHooks;
  std::vector<std::unique_ptr<MethodHook>> methodHooks;
};

// is_transparent lets classes.find take a string_view without building a std::string.
struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct State {
  std::shared_mutex mutex;
  std::unordered_map<std::string, HookedClass, NameHash, std::equal_to<>> classes;
  HookedNames hookedNames;  // the keys of `classes`, read without the lock
  // Withdrawn hooks are moved here rather than freed, so a pointer copied by a concurrent load
  // stays valid.
  std::vector<std::unique_ptr<ClassHook>> withdrawnClassHooks;
  // Slot i holds the hook whose native is methodHookNative<i>. Slots are filled in order by
  // addMethodHook, so usedSlots is the next free one.
  std::array<MethodHook*, kMethodHookSlots> slots{};
  std::size_t usedSlots = 0;
  std::uint64_t nextSequence = 0;
  bool classFileLoadOn = false;
  bool classPrepareOn = false;
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  std::shared_ptr<logging::Logger> logger;
};

// Never destroyed: class loads may run until the process ends.
State& state() {
  static State* s = new State();
  return *s;
}

// The hooks filed on a class, made on first use; called under the lock.
HookedClass& hookedClass(const char* className) {
  State& s = state();
  // operator[] makes an empty entry on first use. The name is added to hookedNames while the
  // unique lock is held, so a reader that sees the name finds the entry once it takes the shared
  // lock.
  HookedClass& hooked = s.classes[className];
  s.hookedNames.add(className);
  return hooked;
}

void logOnce(std::atomic<bool>& reported, const std::string& text) {
  // exchange returns the earlier value, so only the first failure of a hook reaches the log.
  if (reported.exchange(true)) return;
  if (auto& logger = state().logger) logger->log(Level::Error, "{}", text);
}

std::int32_t refuse(ServiceError* error, const std::string& text) {
  // snprintf truncates to the buffer and always ends the text with a terminator.
  std::snprintf(error->text, sizeof error->text, "%s", text.c_str());
  return kServiceFailed;
}

std::string jvmtiErrorName(jvmtiEnv* jvmti, jvmtiError code) {
  char* name = nullptr;
  // The numeric text stands when GetErrorName fails.
  std::string text = mg::format("JVMTI error {}", static_cast<int>(code));
  if (jvmti->GetErrorName(code, &name) == JVMTI_ERROR_NONE && name != nullptr) {
    text = mg::format("{} ({})", name, static_cast<int>(code));
    jvmti->Deallocate(reinterpret_cast<unsigned char*>(name));
  }
  return text;
}

// "La/b/C;" -> "a/b/C"; empty for arrays and primitives.
std::string_view nameFromSignature(std::string_view signature) {
  // At least 'L', one character and ';' are needed, so "I" and "[I" give an empty view.
  if (signature.size() < 3 || signature.front() != 'L' || signature.back() != ';') return {};
  return signature.substr(1, signature.size() - 2);
}

// The loaded class of that name (a local reference), or null.
jclass findLoadedClass(JNIEnv* env, jvmtiEnv* jvmti, std::string_view className, std::string& problem) {
  // Walks every loaded class and compares its signature. Only the first match's local reference is
  // kept, and every other reference is deleted. A null result with an empty problem means the
  // class is not loaded; the caller must delete a returned reference.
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
    // Once a match is found, later classes are not examined. A signature that cannot be read
    // counts as no match.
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
  // GetEnv gives an env only on a thread attached to the JVM.
  if (state().vm == nullptr || state().vm->GetEnv(&env, JNI_VERSION_1_8) != JNI_OK) return nullptr;
  return static_cast<JNIEnv*>(env);
}

// ---- the method hooks' natives --------------------------------------------

void runMethodHook(std::size_t slot, JNIEnv* env, jobject receiver) {
  MethodHook* hook = nullptr;
  {
    std::shared_lock lock(state().mutex);
    // Only the slot read needs the lock. The hook stays owned by its class entry, so the pointer
    // is used after the lock is released.
    hook = state().slots[slot];
  }
  if (hook == nullptr) return;
  ServiceError error{};
  // A failing hook is logged once, and the game's method still runs.
  if (hook->fn(hook->user, env, receiver, &error) != kServiceOk) {
    logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} failed, its call is skipped: {}", hook->owner,
                                       hook->className, hook->method, hook->descriptor, error.text));
  }
  // The game's method must not see an exception it never caused.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} left a Java exception pending; it was cleared",
                                       hook->owner, hook->className, hook->method, hook->descriptor));
  }
}

// Each instantiation is a distinct function with its slot built in, so RegisterNatives can bind
// each hook's native to its own address.
template <std::size_t Slot>
void JNICALL methodHookNative(JNIEnv* env, jclass, jobject receiver) {
  runMethodHook(Slot, env, receiver);
}

template <std::size_t... Slots>
constexpr std::array<void*, sizeof...(Slots)> makeNatives(std::index_sequence<Slots...>) {
  // The pack expands to one function pointer per index from 0 to kMethodHookSlots - 1.
  return {reinterpret_cast<void*>(&methodHookNative<Slots>)...};
}

const std::array<void*, kMethodHookSlots> kNatives = makeNatives(std::make_index_sequence<kMethodHookSlots>());

// Shape of every added native: one Object argument and no result.
constexpr std::string_view kNativeDescriptor = "(Ljava/lang/Object;)V";

// ---- the class-file hook --------------------------------------------------

void emitInto(void* sink, const std::uint8_t* bytes, std::size_t size) {
  // assign replaces the contents, so if a hook emits more than once, its last bytes win.
  static_cast<std::vector<std::uint8_t>*>(sink)->assign(bytes, bytes + size);
}

// Runs the class hooks in order; true when the bytes changed (then in `owned`).
bool runClassHooks(std::string_view className, const std::vector<ClassHook*>& hooks,
                   std::span<const std::uint8_t>& current, std::vector<std::uint8_t>& owned) {
  // Each hook sees the bytes left by the hooks before it. Bytes that fail to parse or name another
  // class are dropped, and the chain goes on with the earlier bytes.
  bool changed = false;
  // A copy, for a terminated c_str to hand to hooks.
  const std::string name(className);
  for (ClassHook* hook : hooks) {
    std::vector<std::uint8_t> out;
    ServiceError error{};
    const std::int32_t status =
        hook->fn(hook->user, name.c_str(), current.data(), current.size(), &out, &emitInto, &error);
    if (status == kHookUnchanged) continue;
    if (status != kHookReplaced) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} failed, the class is left unchanged: {}", hook->owner,
                                         className, error.text));
      continue;
    }
    auto reread = classfile::ClassFile::tryRead(out);
    std::string problem = reread ? std::string() : reread.error;
    // A rewrite that renames the class is treated as a failure.
    if (reread && reread.classFile->name() != className) {
      problem = mg::format("it names the class {}", reread.classFile->name());
    }
    if (!problem.empty()) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} returned bytes that do not parse, the class is left "
                                         "unchanged: {}",
                                         hook->owner, className, problem));
      continue;
    }
    owned = std::move(out);
    // current is pointed at the new buffer right after owned is replaced, because the buffer it
    // viewed before is gone.
    current = owned;
    changed = true;
  }
  return changed;
}

// Adds a native and an entry call per method hook. Several entry calls on one
// method run in reverse order of insertion, so the last mod's goes in first.
bool addMethodHooks(std::string_view className, const std::vector<MethodHook*>& hooks,
                    std::span<const std::uint8_t>& current, std::vector<std::uint8_t>& owned) {
  // The class is read once; all method hooks edit the same ClassFile, and it is written once at
  // the end.
  auto read = classfile::ClassFile::tryRead(current);
  if (!read) {
    for (MethodHook* hook : hooks) {
      logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} not installed: the class cannot be read: {}",
                                         hook->owner, className, hook->method, hook->descriptor, read.error));
    }
    return false;
  }
  classfile::ClassFile& cls = *read.classFile;
  // Passed on in the entry call, which calls a native declared in this same class.
  const bool isInterface = (cls.accessFlags() & classfile::access::kInterface) != 0;
  bool changed = false;
  // With A before B in load order, B's entry call is inserted first and A's second, so A's runs
  // first.
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    MethodHook* hook = *it;
    std::string problem;
    const auto target = cls.findMethod(hook->method, hook->descriptor);
    if (!target) {
      problem = "the class has no such method";
    } else if (auto added = classfile::addMethod(cls,
                                                 classfile::access::kPrivate | classfile::access::kStatic |
                                                     classfile::access::kNative | classfile::access::kSynthetic,
                                                 hook->nativeName, kNativeDescriptor);
               !added.ok()) {
      problem = added.reason();
    } else if (auto inserted = classfile::insertEntryCall(
                   cls, *target, classfile::EntryCall{className, hook->nativeName, kNativeDescriptor, isInterface});
               !inserted.ok()) {
      problem = inserted.reason();
    }
    if (!problem.empty()) {
      logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} not installed: {}", hook->owner, className,
                                         hook->method, hook->descriptor, problem));
      continue;
    }
    // Only installed hooks are bound at class prepare, so a hook whose edits failed gets no
    // native.
    hook->installed = true;
    changed = true;
  }
  if (changed) {
    // The class is rewritten only if at least one hook went in; otherwise current still holds the
    // class hooks' result.
    owned = cls.write();
    current = owned;
  }
  return changed;
}

void JNICALL classPrepare(jvmtiEnv* jvmti, JNIEnv* env, jthread, jclass klass) {
  char* signature = nullptr;
  // Without a signature, the class is not examined.
  if (jvmti->GetClassSignature(klass, &signature, nullptr) != JVMTI_ERROR_NONE) return;
  std::vector<MethodHook*> hooks;
  std::string className;
  // The lock-free check turns most classes away; the map lookup under the shared lock confirms the
  // class.
  if (state().hookedNames.contains(nameFromSignature(signature))) {
    std::shared_lock lock(state().mutex);
    auto found = state().classes.find(nameFromSignature(signature));
    if (found != state().classes.end()) {
      // A copy of the key, for log lines written after the lock is gone.
      className = found->first;
      for (auto& h : found->second.methodHooks) {
        if (h->installed) hooks.push_back(h.get());
      }
    }
  }
  // The signature is freed only after both lookups that view it.
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(signature));
  for (MethodHook* hook : hooks) {
    JNINativeMethod native{const_cast<char*>(hook->nativeName.c_str()), const_cast<char*>(kNativeDescriptor.data()),
                           kNatives[hook->slot]};
    // RegisterNatives can leave an exception pending; it is cleared before the next hook is bound.
    if (env->RegisterNatives(klass, &native, 1) != JNI_OK) {
      env->ExceptionClear();
      logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} could not be bound: RegisterNatives failed",
                                         hook->owner, className, hook->method, hook->descriptor));
    }
  }
}

// A new hook on a class the JVM already holds: what the caller must be told.
// Empty when the class is not loaded or was retransformed.
std::string retransformIfLoaded(std::string_view className) {
  // RetransformClasses makes the JVM run the class-file hook again, this time with the new hook
  // filed.
  State& s = state();
  JNIEnv* env = currentEnv();
  if (env == nullptr) return "the calling thread is not attached to the JVM";
  std::string problem;
  jclass loaded = findLoadedClass(env, s.jvmti, className, problem);
  // Null with an empty problem: the class is not loaded yet, and the hook will run when it loads.
  if (loaded == nullptr) return problem;
  jboolean modifiable = JNI_FALSE;
  // The result code is ignored; if the call fails, modifiable stays JNI_FALSE and the class is
  // treated as not modifiable.
  s.jvmti->IsModifiableClass(loaded, &modifiable);
  if (modifiable == JNI_FALSE) {
    problem = "the class is already loaded and the JVM does not allow it to be changed";
  } else if (jvmtiError e = s.jvmti->RetransformClasses(1, &loaded); e != JVMTI_ERROR_NONE) {
    problem = "the class is already loaded and the JVM refused to retransform it: " + jvmtiErrorName(s.jvmti, e);
  }
  env->DeleteLocalRef(loaded);
  return problem;
}

// Answers true whenever it cannot tell, so a method hook is refused unless the class is known not
// to be loaded.
bool alreadyLoaded(std::string_view className, std::string& problem) {
  JNIEnv* env = currentEnv();
  if (env == nullptr) {
    problem = "the calling thread is not attached to the JVM";
    return true;
  }
  jclass loaded = findLoadedClass(env, state().jvmti, className, problem);
  // Null with a problem means the listing failed, which counts as loaded.
  if (loaded == nullptr) return !problem.empty();
  env->DeleteLocalRef(loaded);
  problem = "the class is already loaded, and a loaded class cannot gain the native method the call goes through";
  return true;
}

// The JVMTI result is not checked.
void enableEvent(jvmtiEvent event) { state().jvmti->SetEventNotificationMode(JVMTI_ENABLE, event, nullptr); }

// Called under the lock, once a hook is filed.
void enableClassFileLoad() {
  State& s = state();
  // The flag makes sure the event is enabled only once.
  if (s.classFileLoadOn) return;
  s.classFileLoadOn = true;
  enableEvent(JVMTI_EVENT_CLASS_FILE_LOAD_HOOK);
}

// The hooks' JVMTI environment, made when the first hook is asked for, so a
// game without hooking mods runs exactly as before. Called under the lock.
// Empty on success, else the reason.
std::string ensureEnvironment() {
  State& s = state();
  // On failure s.jvmti stays null, so the next add tries again.
  if (s.jvmti != nullptr) return {};
  if (s.vm == nullptr) return "the loader has no JavaVM";
  void* env = nullptr;
  if (jint got = s.vm->GetEnv(&env, JVMTI_VERSION_1_2); got != JNI_OK || env == nullptr) {
    return mg::format("no JVMTI 1.2 environment for hooks (GetEnv returned {})", got);
  }
  auto* jvmti = static_cast<jvmtiEnv*>(env);
  jvmtiCapabilities capabilities{};
  // Required by RetransformClasses in retransformIfLoaded.
  capabilities.can_retransform_classes = 1;
  if (jvmtiError e = jvmti->AddCapabilities(&capabilities); e != JVMTI_ERROR_NONE) {
    return "the JVM refused can_retransform_classes: " + jvmtiErrorName(jvmti, e);
  }
  jvmtiEventCallbacks callbacks{};
  // Callbacks are set here, but their events are enabled only as hooks are filed.
  callbacks.ClassFileLoadHook = &onClassFileLoad;
  callbacks.ClassPrepare = &classPrepare;
  if (jvmtiError e = jvmti->SetEventCallbacks(&callbacks, static_cast<jint>(sizeof callbacks)); e != JVMTI_ERROR_NONE) {
    return "the JVM refused the hooks' callbacks: " + jvmtiErrorName(jvmti, e);
  }
  s.jvmti = jvmti;
  return {};
}

// Files a class hook; called under the lock.
ClassHook* insertClassHook(const char* className, ClassHookFn fn, void* user) {
  State& s = state();
  auto hook = std::make_unique<ClassHook>();
  // The module file holding fn's code decides where the hook falls in load order.
  hook->owner = moduleFileOf(reinterpret_cast<const void*>(fn));
  hook->sequence = s.nextSequence++;
  hook->fn = fn;
  hook->user = user;
  return hookedClass(className).classHooks.emplace_back(std::move(hook)).get();
}

}  // namespace

void prepareModHooks(JavaVM* vm, std::shared_ptr<logging::Logger> logger) {
  State& s = state();
  // Takes the unique lock, so the logger and vm are never swapped while a callback reads them.
  std::unique_lock lock(s.mutex);
  s.logger = std::move(logger);
  s.vm = vm;
}

void JNICALL onClassFileLoad(jvmtiEnv* jvmti, JNIEnv*, jclass, jobject, const char* name, jobject, jint length,
                             const unsigned char* data, jint* newLength, unsigned char** newData) {
  // Either check returning early leaves the JVM's bytes unchanged.
  if (name == nullptr || !state().hookedNames.contains(name)) return;
  std::vector<ClassHook*> classHooks;
  std::vector<MethodHook*> methodHooks;
  {
    std::shared_lock lock(state().mutex);
    auto found = state().classes.find(std::string_view(name));
    if (found == state().classes.end()) return;
    // Raw pointers are copied so the hooks run without the lock; a hook may itself file hooks,
    // which takes the unique lock.
    for (auto& h : found->second.classHooks) classHooks.push_back(h.get());
    for (auto& h : found->second.methodHooks) methodHooks.push_back(h.get());
  }
  std::sort(classHooks.begin(), classHooks.end(), inLoadOrder<ClassHook>);
  std::sort(methodHooks.begin(), methodHooks.end(), inLoadOrder<MethodHook>);

  // current first views the JVM's buffer; once a hook changes the bytes, it views owned.
  std::span<const std::uint8_t> current(data, static_cast<std::size_t>(length));
  std::vector<std::uint8_t> owned;
  bool changed = false;
  try {
    changed = runClassHooks(name, classHooks, current, owned);
    // changed comes last in the ||, so addMethodHooks runs even when the class hooks changed
    // nothing.
    if (!methodHooks.empty()) changed = addMethodHooks(name, methodHooks, current, owned) || changed;
  } catch (const std::exception& e) {
    // Out of memory at worst; the class stays as the JVM gave it.
    if (auto& logger = state().logger) logger->log(Level::Error, "Hooks on {} failed: {}", name, e.what());
    return;
  }
  if (!changed) return;
  unsigned char* out = nullptr;
  // The JVM needs new class bytes in memory from its Allocate; if that fails, the class loads
  // unchanged.
  if (jvmti->Allocate(static_cast<jlong>(current.size()), &out) != JVMTI_ERROR_NONE) return;
  std::memcpy(out, current.data(), current.size());
  *newData = out;
  *newLength = static_cast<jint>(current.size());
}

void addClassHookWithoutJvm(const char* className, ClassHookFn fn, void* user) {
  // Files the hook under the lock, without making the JVMTI environment, enabling events or
  // retransforming.
  std::unique_lock lock(state().mutex);
  insertClassHook(className, fn, user);
}

// The hook is filed and the event enabled under the lock; the class is then retransformed if it is
// already loaded, and the hook is withdrawn if that fails.
std::int32_t addClassHook(const char* className, ClassHookFn fn, void* user, ServiceError* error) {
  try {
    State& s = state();
    if (className == nullptr || fn == nullptr) return refuse(error, "no class name or no function");
    ClassHook* added = nullptr;
    {
      std::unique_lock lock(s.mutex);
      if (std::string problem = ensureEnvironment(); !problem.empty()) {
        return refuse(error, "class hooks are unavailable: " + problem);
      }
      added = insertClassHook(className, fn, user);
      enableClassFileLoad();
    }
    // Outside the lock: retransforming runs the hook, which takes it.
    if (std::string problem = retransformIfLoaded(className); !problem.empty()) {
      std::unique_lock lock(s.mutex);
      // The entry already exists, since insertClassHook made it; the name stays in hookedNames.
      auto& hooks = s.classes[className].classHooks;
      auto filed = std::find_if(hooks.begin(), hooks.end(), [&](auto& h) { return h.get() == added; });
      // Kept, not freed: a load of the class on another thread may have
      // picked the hook up before it was withdrawn.
      s.withdrawnClassHooks.push_back(std::move(*filed));
      // Erases the emptied unique_ptr left behind by the move.
      hooks.erase(filed);
      return refuse(error, problem);
    }
    return kServiceOk;
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

// The environment is made under the lock. The lock is then released for alreadyLoaded, which calls
// into JVMTI, and taken again to file the hook.
std::int32_t addMethodHook(const char* className, const char* methodName, const char* descriptor, MethodHookFn fn,
                           void* user, ServiceError* error) {
  try {
    State& s = state();
    if (className == nullptr || methodName == nullptr || descriptor == nullptr || fn == nullptr) {
      return refuse(error, "no class name, method, descriptor or function");
    }
    {
      std::unique_lock lock(s.mutex);
      if (std::string problem = ensureEnvironment(); !problem.empty()) {
        return refuse(error, "method hooks are unavailable: " + problem);
      }
    }
    if (std::string problem; alreadyLoaded(className, problem)) return refuse(error, problem);
    std::unique_lock lock(s.mutex);
    // The count is fixed because each slot needs its own compiled native in kNatives.
    if (s.usedSlots == kMethodHookSlots) {
      return refuse(error, mg::format("all {} method hook slots are taken", kMethodHookSlots));
    }
    auto hook = std::make_unique<MethodHook>();
    hook->owner = moduleFileOf(reinterpret_cast<const void*>(fn));
    hook->sequence = s.nextSequence++;
    hook->className = className;
    hook->method = methodName;
    hook->descriptor = descriptor;
    hook->slot = s.usedSlots++;
    // For example, slot 3 gives a name ending in "$hook$3".
    hook->nativeName = mg::format("marrowgate$hook${}", hook->slot);
    hook->fn = fn;
    hook->user = user;
    // The slot points at the hook before the hook moves into its class entry; the object stays
    // where it is, so the pointer stays valid.
    s.slots[hook->slot] = hook.get();
    hookedClass(className).methodHooks.push_back(std::move(hook));
    if (!s.classPrepareOn) {
      s.classPrepareOn = true;
      enableEvent(JVMTI_EVENT_CLASS_PREPARE);
    }
    // The native and the entry call can only be added as the class's bytes are loaded.
    enableClassFileLoad();
    return kServiceOk;
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

}  // namespace mg::transform
