#include "transform/HookRegistry.hpp"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <thread>
#include <utility>

#include "marrowgate/format.hpp"
#include "platform/LogSafeFileName.hpp"
#include "transform/HookCallInFlight.hpp"
#include "transform/HookEnvironment.hpp"
#include "transform/HookOwner.hpp"
#include "transform/JavaNames.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {
namespace {

using logging::Level;

// The hooks filed on a class, made on first use; called under the lock.
HookedClass& hookedClass(const char* className) {
  HookRegistry& r = hookRegistry();
  HookedClass& hooked = r.classes[className];
  r.hookedNames.add(className);
  return hooked;
}

std::int32_t refuse(ServiceError* error, const std::string& text) {
  std::snprintf(error->text, sizeof error->text, "%s", text.c_str());
  return kServiceFailed;
}

// The module's place in the open order; called under the lock.
std::size_t rankOf(const std::string& owner) {
  const auto& order = hookRegistry().openOrder;
  return static_cast<std::size_t>(std::find(order.begin(), order.end(), owner) - order.begin());
}

// Who filed a hook and when, for the order hooks run in; called under the
// lock.
template <class Hook>
void stampOwner(Hook& hook, const void* function) {
  hook.owner = moduleFileOf(function);
  hook.ownerInLog = platform::logSafeFileName(hook.owner);
  hook.rank = rankOf(hook.owner);
  hook.sequence = hookRegistry().nextSequence++;
}

// Why hooks of this kind ("class hooks") cannot be filed now; empty when
// they can.
std::string hooksUnavailable(std::string_view kind) {
  {
    std::unique_lock lock(hookRegistry().mutex);
    if (std::string problem = ensureEnvironment(); !problem.empty()) {
      return mg::format("{} are unavailable: {}", kind, problem);
    }
  }
  if (std::string problem = learnLoadedClasses(); !problem.empty()) {
    return mg::format("{} are unavailable: {}", kind, problem);
  }
  return {};
}

// Files a class hook; called under the lock.
ClassHook* insertClassHook(const char* className, ClassHookFn fn, void* user) {
  auto hook = std::make_unique<ClassHook>();
  stampOwner(*hook, reinterpret_cast<const void*>(fn));
  hook->fn = fn;
  hook->user = user;
  return hookedClass(className).classHooks.emplace_back(std::move(hook)).get();
}

}  // namespace

HookRegistry& hookRegistry() {
  static HookRegistry* r = new HookRegistry();
  return *r;
}

void logOnce(std::atomic<bool>& reported, const std::string& text) {
  if (reported.exchange(true)) return;
  if (auto& logger = hookRegistry().logger) logger->log(Level::Error, "{}", text);
}

void prepareModHooks(JavaVM* vm, std::shared_ptr<logging::Logger> logger) {
  HookRegistry& r = hookRegistry();
  std::unique_lock lock(r.mutex);
  r.logger = std::move(logger);
  r.vm = vm;
  prepareHookCalls();
}

void setModuleOpenOrder(std::vector<std::string> moduleFileNames) {
  std::unique_lock lock(hookRegistry().mutex);
  hookRegistry().openOrder = std::move(moduleFileNames);
}

void addClassHookWithoutJvm(const char* className, ClassHookFn fn, void* user) {
  std::unique_lock lock(hookRegistry().mutex);
  insertClassHook(className, fn, user);
}

std::int32_t addClassHook(const char* className, ClassHookFn fn, void* user, ServiceError* error) {
  try {
    HookRegistry& r = hookRegistry();
    if (className == nullptr || fn == nullptr) return refuse(error, "no class name or no function");
    if (std::string problem = classNameProblem(className); !problem.empty()) return refuse(error, problem);
    if (std::string problem = hooksUnavailable("class hooks"); !problem.empty()) return refuse(error, problem);
    ClassHook* added = nullptr;
    {
      std::unique_lock lock(r.mutex);
      added = insertClassHook(className, fn, user);
    }
    // Stored before asking, so a load running now either takes the hook or
    // has put its name among the loaded ones. Outside the lock: retransforming
    // runs the hook, which takes it.
    if (!r.loadedNames.contains(className)) return kServiceOk;
    if (std::string problem = retransformLoaded(className, added->taken); !problem.empty()) {
      std::unique_lock lock(r.mutex);
      auto& hooks = r.classes[className].classHooks;
      auto filed = std::find_if(hooks.begin(), hooks.end(), [&](auto& h) { return h.get() == added; });
      // Kept, not freed: a load of the class on another thread may have
      // picked the hook up before it was withdrawn.
      r.withdrawnClassHooks.push_back(std::move(*filed));
      hooks.erase(filed);
      return refuse(error, problem);
    }
    return kServiceOk;
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

namespace {

// Whether the load that took the hook put it in. That load may still be
// running on another thread: refused now, the hook could still go into the
// class and run a function its mod has let go. So its verdict is awaited,
// as long as a class load takes.
std::string loadVerdict(BehaviourHook& hook) {
  for (int tries = 0; tries < 500; ++tries) {
    if (hook.installed) return {};
    {
      std::lock_guard lock(hook.problemLock);
      if (!hook.installProblem.empty()) return hook.installProblem;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return "the class was not changed";
}

// Files a behaviour hook; a class already loaded is retransformed so that
// the hook goes in, and the mod is told why when it cannot.
std::int32_t fileBehaviourHook(const char* className, std::unique_ptr<BehaviourHook> hook, ServiceError* error) {
  HookRegistry& r = hookRegistry();
  if (std::string problem = hooksUnavailable("method hooks"); !problem.empty()) return refuse(error, problem);
  BehaviourHook* filed = nullptr;
  {
    std::unique_lock lock(r.mutex);
    const void* function =
        hook->fn != nullptr ? reinterpret_cast<const void*>(hook->fn) : reinterpret_cast<const void*>(hook->entryFn);
    stampOwner(*hook, function);
    hook->awaitingRetransform = r.loadedNames.contains(className);
    filed = hookedClass(className).behaviourHooks.emplace_back(std::move(hook)).get();
  }
  // Stored before asking: a load of the class that has not taken the hook
  // by now comes later and takes it, or has put its name among the loaded
  // ones already. Either way the hook goes in or the caller is told.
  if (!r.loadedNames.contains(className)) {
    filed->awaitingRetransform = false;
    return kServiceOk;
  }
  filed->awaitingRetransform = true;
  std::string problem;
  if (filed->method == "<clinit>" && classInitialised(className)) {
    problem = "the class is already initialised: its static initialiser has run and does not run again";
  } else {
    problem = retransformLoaded(className, filed->taken);
    if (problem.empty() && filed->taken) problem = loadVerdict(*filed);
  }
  filed->awaitingRetransform = false;
  if (problem.empty()) return kServiceOk;
  std::unique_lock lock(r.mutex);
  auto& hooks = r.classes[className].behaviourHooks;
  auto found = std::find_if(hooks.begin(), hooks.end(), [&](auto& h) { return h.get() == filed; });
  // Kept, not freed: a load on another thread may have picked it up.
  r.withdrawnBehaviourHooks.push_back(std::move(*found));
  hooks.erase(found);
  return refuse(error, problem);
}

}  // namespace

std::int32_t addMethodHook(const char* className, const char* methodName, const char* descriptor, MethodHookFn fn,
                           void* user, ServiceError* error) {
  try {
    if (className == nullptr || methodName == nullptr || descriptor == nullptr || fn == nullptr) {
      return refuse(error, "no class name, method, descriptor or function");
    }
    for (const std::string& problem :
         {classNameProblem(className), methodNameProblem(methodName), methodDescriptorProblem(descriptor)}) {
      if (!problem.empty()) return refuse(error, problem);
    }
    if (std::string_view(methodName) == "<init>") {
      return refuse(error,
                    "a constructor cannot be hooked: the hook is handed the receiver, which is not initialised at a "
                    "constructor's entry");
    }
    auto hook = std::make_unique<BehaviourHook>();
    hook->kind = kEntryHook;
    hook->method = methodName;
    hook->descriptor = descriptor;
    hook->entryFn = fn;
    hook->user = user;
    return fileBehaviourHook(className, std::move(hook), error);
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

std::int32_t addBehaviourHook(const BehaviourHookTarget* target, BehaviourHookFn fn, void* user, ServiceError* error) {
  try {
    if (target == nullptr || target->className == nullptr || target->methodName == nullptr ||
        target->descriptor == nullptr || fn == nullptr) {
      return refuse(error, "no class name, method, descriptor or function");
    }
    const std::int32_t kind = target->kind & ~kHookClearsPendingException;
    if (kind != kEntryHook && kind != kExitHook && kind != kCallRedirect) {
      return refuse(error, mg::format("unknown kind of hook {}", target->kind));
    }
    for (const std::string& problem : {classNameProblem(target->className), methodNameProblem(target->methodName),
                                       methodDescriptorProblem(target->descriptor)}) {
      if (!problem.empty()) return refuse(error, problem);
    }
    auto hook = std::make_unique<BehaviourHook>();
    if (kind == kCallRedirect) {
      if (target->calleeOwner == nullptr || target->calleeName == nullptr || target->calleeDescriptor == nullptr) {
        return refuse(error, "a call redirect needs the called method's owner, name and descriptor");
      }
      for (const std::string& problem : {classNameProblem(target->calleeOwner), methodNameProblem(target->calleeName),
                                         methodDescriptorProblem(target->calleeDescriptor)}) {
        if (!problem.empty()) return refuse(error, "the called method: " + problem);
      }
      const std::string_view callee = target->calleeName;
      if (callee == "<init>" || callee == "<clinit>") {
        return refuse(error, "calls to constructors and static initialisers are not redirected");
      }
      if (target->occurrence < 0) return refuse(error, "the call's occurrence must be 0 (every call) or from 1 on");
      hook->calleeOwner = target->calleeOwner;
      hook->calleeName = target->calleeName;
      hook->calleeDescriptor = target->calleeDescriptor;
      hook->occurrence = target->occurrence;
    }
    hook->kind = static_cast<BehaviourHookKind>(kind);
    hook->clearsPendingException = (target->kind & kHookClearsPendingException) != 0;
    hook->method = target->methodName;
    hook->descriptor = target->descriptor;
    hook->fn = fn;
    hook->user = user;
    return fileBehaviourHook(target->className, std::move(hook), error);
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

}  // namespace mg::transform
