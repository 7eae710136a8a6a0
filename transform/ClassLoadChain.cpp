// The hooks' ClassFileLoadHook: a hooked class goes through the class hooks
// of every mod, then gets the calls of the behaviour hooks.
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
#include "transform/HookCallInFlight.hpp"
#include "marrowgate/classfile/Code.hpp"
#include "transform/DispatchClass.hpp"
#include "transform/HookCode.hpp"
#include "transform/HookSites.hpp"
#include "transform/HookRegistry.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {
namespace {

using logging::Level;

// This is the callback each class hook gets to hand back its output. `sink` is the per-hook `out`
// vector passed along with it. assign replaces anything already there, so if a hook emits twice,
// only the last bytes count.
void emitInto(void* sink, const std::uint8_t* bytes, std::size_t size) {
  static_cast<std::vector<std::uint8_t>*>(sink)->assign(bytes, bytes + size);
}

// Runs the class hooks in order; true when the bytes changed (then in `owned`).
bool runClassHooks(JNIEnv* env, std::string_view className, const std::vector<ClassHook*>& hooks,
                   std::span<const std::uint8_t>& current, std::vector<std::uint8_t>& owned) {
  bool changed = false;
  // A null-terminated copy of the name for the hook's C-style signature.
  const std::string name(className);
  for (ClassHook* hook : hooks) {
    // A fresh vector for each hook, so output from a hook that then fails is never seen by the
    // next one.
    std::vector<std::uint8_t> out;
    ServiceError error{};
    const std::int32_t status =
        hook->fn(hook->user, name.c_str(), current.data(), current.size(), &out, &emitInto, &error);
    // Left pending, the exception would fail the class's load.
    if (env != nullptr && env->ExceptionCheck()) {
      env->ExceptionClear();
      logOnce(hook->reported, mg::format("Class hook of {} on {} left a Java exception pending; it was cleared and the "
                                         "class is left unchanged by the hook",
                                         hook->ownerInLog, className));
      continue;
    }
    // Unchanged is silent. Any status other than replaced is a failure, reported once for that
    // hook through its `reported` flag.
    if (status == kHookUnchanged) continue;
    if (status != kHookReplaced) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} failed, the class is left unchanged: {}",
                                         hook->ownerInLog, className, error.text));
      continue;
    }
    // The bytes are parsed before they are accepted, so the next hook and the behaviour hooks only
    // ever get bytes that read as a class.
    auto reread = classfile::ClassFile::tryRead(out);
    if (!reread) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} returned bytes that do not parse, the class is left "
                                         "unchanged: {}",
                                         hook->ownerInLog, className, reread.error));
      continue;
    }
    // A hook may not swap in a different class under this name.
    if (reread.classFile->name() != className) {
      logOnce(hook->reported, mg::format("Class hook of {} on {} returned the class {} instead, the class is left "
                                         "unchanged",
                                         hook->ownerInLog, className, reread.classFile->name()));
      continue;
    }
    // The accepted bytes live in `owned`, and `current` is re-pointed at them. This chains the
    // hooks: each one sees the previous one's output, and the caller gets the last.
    owned = std::move(out);
    current = owned;
    changed = true;
  }
  return changed;
}

// Tells why a hook could not go into the class: to the mod that is waiting
// for a retransformation, else once in the game's log.
void notInstalled(BehaviourHook& hook, std::string_view className, const std::string& problem) {
  {
    // The reason is stored under the lock even when nothing is logged, so a mod waiting on a
    // retransformation can read it.
    std::lock_guard lock(hook.problemLock);
    hook.installProblem = problem;
  }
  if (hook.awaitingRetransform) return;
  logOnce(hook.reported, mg::format("Method hook of {} on {}.{}{} not installed: {}", hook.ownerInLog, className,
                                    hook.method, hook.descriptor, problem));
}

// Records which hooks run at one place in the code, and whether they may cancel it. Returns the
// number addHookSite assigns, which the edit functions take to build the inserted call.
std::int32_t newSite(BehaviourHookKind kind, std::vector<BehaviourHook*> hooks, std::string_view className,
                     std::string where, const ParameterLayout& layout, bool cancellable) {
  auto site = std::make_unique<HookSite>();
  site->kind = kind;
  site->className = className;
  site->where = std::move(where);
  site->cancellable = cancellable;
  describeCall(*site, hooks, layout);
  return addHookSite(std::move(site));
}

// The hooks of one method, grouped by the edit they need.
struct MethodHooks {
  std::vector<BehaviourHook*> entries, exits, redirects;
};

// Puts the hooks of one method in; those that cannot go in are left out
// with their reason (the method then keeps the others). True when the
// method changed.
bool hookMethod(classfile::ClassFile& cls, std::size_t methodIndex, std::string_view className, MethodHooks hooks) {
  const auto& method = cls.methods()[methodIndex];
  const std::string name(cls.memberName(method));
  const std::string descriptor(cls.memberDescriptor(method));
  // The static flag and descriptor decide the parameter layout. They are worked out once because
  // they stay the same over every retry below.
  const bool isStatic = (method.access & classfile::access::kStatic) != 0;
  const bool constructor = name == "<init>";
  const ParameterLayout layout = layoutOf(descriptor, isStatic);
  const std::string where = mg::format("{}.{}{}", className, name, descriptor);
  // Each pass decodes the method afresh from `cls`, which no edit has touched yet. A failed edit
  // removes at least one hook and restarts. So the loop ends either when every group is empty
  // (return false below) or on a commit.
  for (;;) {
    auto decoded = classfile::MethodCode::decode(cls, methodIndex);
    // Code that cannot be decoded takes every hook still present down with it.
    if (!decoded) {
      for (auto* group : {&hooks.entries, &hooks.exits, &hooks.redirects}) {
        for (BehaviourHook* h : *group) notInstalled(*h, className, decoded.error);
      }
      return false;
    }
    classfile::MethodCode& code = *decoded.code;
    // A failed edit leaves its hooks out and starts again from the class's
    // code, which nothing has touched yet.
    auto dropAndRetry = [&](std::vector<BehaviourHook*>& group, const std::string& problem) {
      for (BehaviourHook* h : group) notInstalled(*h, className, problem);
      group.clear();
    };
    // The edits go in a fixed order: exit hooks, then call redirects, then entry hooks. They are
    // committed together only if all succeed.
    if (!hooks.exits.empty()) {
      const auto site = newSite(kExitHook, hooks.exits, className, where, layout, false);
      if (auto done = insertExitHook(code, cls, site); !done) {
        dropAndRetry(hooks.exits, done.reason());
        continue;
      }
    }
    bool redirectFailed = false;
    for (std::size_t r = 0; r < hooks.redirects.size() && !redirectFailed; ++r) {
      // Each callee once: the first hook of it handles all hooks of it.
      BehaviourHook* first = hooks.redirects[r];
      bool seen = false;
      for (std::size_t k = 0; k < r; ++k) {
        const BehaviourHook* h = hooks.redirects[k];
        seen = seen || (h->calleeOwner == first->calleeOwner && h->calleeName == first->calleeName &&
                        h->calleeDescriptor == first->calleeDescriptor);
      }
      if (seen) continue;
      std::vector<BehaviourHook*> sameCallee;
      for (BehaviourHook* h : hooks.redirects) {
        if (h->calleeOwner == first->calleeOwner && h->calleeName == first->calleeName &&
            h->calleeDescriptor == first->calleeDescriptor) {
          sameCallee.push_back(h);
        }
      }
      // The calls of this callee found in the method. A hook's `occurrence` picks one of them,
      // counting from 1, and 0 picks every call.
      const auto calls = matchingCalls(code, cls, first->calleeOwner, first->calleeName, first->calleeDescriptor);
      std::vector<BehaviourHook*> unmatched;
      for (BehaviourHook* h : sameCallee) {
        // For example, with 3 calls, occurrence 4 is unmatched, while 0, 2 or 3 match.
        if (calls.empty() || static_cast<std::size_t>(h->occurrence) > calls.size()) unmatched.push_back(h);
      }
      for (BehaviourHook* h : unmatched) {
        notInstalled(*h, className,
                     calls.empty() ? mg::format("the method makes no call of {}.{}{}", h->calleeOwner, h->calleeName,
                                                h->calleeDescriptor)
                                   : mg::format("the method makes {} calls of {}.{}{}, not {}", calls.size(),
                                                h->calleeOwner, h->calleeName, h->calleeDescriptor, h->occurrence));
        // Removed from both lists, so it is neither redirected nor later marked installed.
        std::erase(hooks.redirects, h);
        std::erase(sameCallee, h);
      }
      // The callee's layout is built with the static flag set, whatever kind of method the callee
      // is.
      const ParameterLayout calleeLayout = layoutOf(first->calleeDescriptor, true);
      // The last call first, so the items of the earlier ones stay put.
      for (std::size_t n = calls.size(); n-- > 0 && !redirectFailed;) {
        std::vector<BehaviourHook*> here;
        for (BehaviourHook* h : sameCallee) {
          // Occurrence 0 joins every call. A numbered one joins only call n+1: occurrence 2 is
          // calls[1].
          if (h->occurrence == 0 || static_cast<std::size_t>(h->occurrence) == n + 1) here.push_back(h);
        }
        if (here.empty()) continue;
        const auto site = newSite(kCallRedirect, here, className,
                                  mg::format("{}, its call of {}.{}{}", where, first->calleeOwner, first->calleeName,
                                             first->calleeDescriptor),
                                  calleeLayout, true);
        // One failed redirect drops every hook on this callee and stops both loops. The `continue`
        // below then throws away this pass's edits to `code` and starts over without them.
        if (auto done = redirectCall(code, cls, calls[n], site); !done) {
          for (BehaviourHook* h : sameCallee) {
            notInstalled(*h, className, done.reason());
            std::erase(hooks.redirects, h);
          }
          redirectFailed = true;
        }
      }
    }
    if (redirectFailed) continue;
    if (!hooks.entries.empty()) {
      // Entry hooks may cancel the method except in a constructor. The same flag goes to both the
      // site and the edit.
      const auto site = newSite(kEntryHook, hooks.entries, className, where, layout, !constructor);
      if (auto done = insertEntryHook(code, cls, site, !constructor); !done) {
        dropAndRetry(hooks.entries, done.reason());
        continue;
      }
    }
    // Every hook was dropped, so the method stays as it was.
    if (hooks.entries.empty() && hooks.exits.empty() && hooks.redirects.empty()) return false;
    // The edits reach `cls` only here. A failed commit leaves all remaining hooks out.
    if (auto committed = code.commit(cls); !committed) {
      for (auto* group : {&hooks.entries, &hooks.exits, &hooks.redirects}) {
        for (BehaviourHook* h : *group) notInstalled(*h, className, committed.reason());
      }
      return false;
    }
    for (auto* group : {&hooks.entries, &hooks.exits, &hooks.redirects}) {
      // A hook is marked installed only after its code is committed.
      for (BehaviourHook* h : *group) h->installed = true;
    }
    return true;
  }
}

// Puts the behaviour hooks into the class. The dispatch class is made
// reachable first: a class whose hooks call a class it cannot resolve would
// fail where it runs.
bool addBehaviourHooks(JNIEnv* env, jvmtiEnv* jvmti, jobject loader, std::string_view className,
                       const std::vector<BehaviourHook*>& hooks, std::span<const std::uint8_t>& current,
                       std::vector<std::uint8_t>& owned) {
  // This reads `current`, which already holds the class hooks' output if they changed anything.
  auto read = classfile::ClassFile::tryRead(current);
  if (!read) {
    for (BehaviourHook* hook : hooks) notInstalled(*hook, className, "the class cannot be read: " + read.error);
    return false;
  }
  classfile::ClassFile& cls = *read.classFile;
  std::vector<std::pair<std::size_t, MethodHooks>> methods;
  for (BehaviourHook* hook : hooks) {
    // Hooks are grouped by method index, so each method is decoded, edited and committed once for
    // all its hooks.
    const auto target = cls.findMethod(hook->method, hook->descriptor);
    if (!target) {
      notInstalled(*hook, className, "the class has no such method");
      continue;
    }
    auto found = std::find_if(methods.begin(), methods.end(), [&](auto& m) { return m.first == *target; });
    // insert returns the iterator to the new pair, so `found` is valid either way.
    if (found == methods.end()) found = methods.insert(methods.end(), {*target, MethodHooks{}});
    // Any kind other than entry or exit goes with the redirects.
    auto& group = hook->kind == kEntryHook  ? found->second.entries
                  : hook->kind == kExitHook ? found->second.exits
                                            : found->second.redirects;
    group.push_back(hook);
  }
  // If no hook found its method, the dispatch class is not prepared at all.
  if (methods.empty()) return false;
  // A dispatch failure leaves every hook of the class out before any method is edited.
  if (std::string problem = prepareDispatchFor(env, jvmti, loader, className); !problem.empty()) {
    for (auto& [index, grouped] : methods) {
      for (auto* group : {&grouped.entries, &grouped.exits, &grouped.redirects}) {
        for (BehaviourHook* h : *group) notInstalled(*h, className, problem);
      }
    }
    return false;
  }
  bool changed = false;
  // hookMethod comes before `||`, so every method is hooked even after one has changed. Reversed,
  // the first true would skip the rest.
  for (auto& [index, grouped] : methods) changed = hookMethod(cls, index, className, std::move(grouped)) || changed;
  if (changed) {
    // The class is written once, holding every method's edits.
    owned = cls.write();
    current = owned;
  }
  return changed;
}

}  // namespace

// This receives every class load. Most classes return early on the two name checks before any lock
// is taken.
void JNICALL onClassFileLoad(jvmtiEnv* jvmti, JNIEnv* env, jclass, jobject loader, const char* name, jobject,
                             jint length, const unsigned char* data, jint* newLength, unsigned char** newData) {
  HookRegistry& r = hookRegistry();
  // Without a name, no hooks can be looked up.
  if (name == nullptr) return;
  // Before the hooks are looked up: a hook filed after this either is seen
  // below or sees this name (see addMethodHook).
  r.loadedNames.add(name);
  // A quick check without the registry lock. The lookup under the lock below still decides.
  if (!r.hookedNames.contains(name)) return;
  std::vector<ClassHook*> classHooks;
  std::vector<BehaviourHook*> behaviourHooks;
  {
    // Only pointers are copied out under the shared lock, so the hooks run with the lock released.
    // Each hook is marked as taken by a class load.
    std::shared_lock lock(r.mutex);
    auto found = r.classes.find(std::string_view(name));
    if (found == r.classes.end()) return;
    for (auto& h : found->second.classHooks) {
      h->taken = true;
      classHooks.push_back(h.get());
    }
    for (auto& h : found->second.behaviourHooks) {
      h->taken = true;
      behaviourHooks.push_back(h.get());
    }
  }
  // The hooks run in inLoadOrder order, not in the order they were filed.
  std::sort(classHooks.begin(), classHooks.end(), inLoadOrder<ClassHook>);
  std::sort(behaviourHooks.begin(), behaviourHooks.end(), inLoadOrder<BehaviourHook>);

  // The class hooks are mods' code: their mods stay while they run.
  const HookCallInFlight call;
  // If the call cannot be entered, the class loads as the JVM gave it.
  if (!call.entered()) return;
  // `current` starts as the JVM's bytes. `owned` stays empty until some hook changes them.
  std::span<const std::uint8_t> current(data, static_cast<std::size_t>(length));
  std::vector<std::uint8_t> owned;
  bool changed = false;
  try {
    changed = runClassHooks(env, name, classHooks, current, owned);
    if (!behaviourHooks.empty()) {
      // The behaviour hooks edit the class hooks' result, and `|| changed` keeps an earlier
      // change.
      changed = addBehaviourHooks(env, jvmti, loader, name, behaviourHooks, current, owned) || changed;
    }
  } catch (const std::exception& e) {
    // Out of memory at worst; the class stays as the JVM gave it.
    if (auto& logger = r.logger) logger->log(Level::Error, "Hooks on {} failed: {}", name, e.what());
    return;
  }
  // When nothing changed, newData and newLength are left untouched, and the JVM keeps its own
  // bytes.
  if (!changed) return;
  unsigned char* out = nullptr;
  // New class bytes for JVMTI must come from its Allocate. If allocation fails, the class loads
  // unchanged.
  if (jvmti->Allocate(static_cast<jlong>(current.size()), &out) != JVMTI_ERROR_NONE) return;
  std::memcpy(out, current.data(), current.size());
  *newData = out;
  *newLength = static_cast<jint>(current.size());
}

}  // namespace mg::transform
