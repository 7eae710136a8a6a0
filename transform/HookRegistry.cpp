#include "transform/HookRegistry.hpp"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <utility>

#include "marrowgate/format.hpp"
#include "platform/LogSafeFileName.hpp"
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

// Files a class hook; called under the lock.
ClassHook* insertClassHook(const char* className, ClassHookFn fn, void* user) {
  HookRegistry& r = hookRegistry();
  auto hook = std::make_unique<ClassHook>();
  hook->owner = moduleFileOf(reinterpret_cast<const void*>(fn));
  hook->ownerInLog = platform::logSafeFileName(hook->owner);
  hook->sequence = r.nextSequence++;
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
    ClassHook* added = nullptr;
    {
      std::unique_lock lock(r.mutex);
      if (std::string problem = ensureEnvironment(); !problem.empty()) {
        return refuse(error, "class hooks are unavailable: " + problem);
      }
      added = insertClassHook(className, fn, user);
      enableClassFileLoad();
    }
    // Outside the lock: retransforming runs the hook, which takes it.
    if (std::string problem = retransformIfLoaded(className); !problem.empty()) {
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

std::int32_t addMethodHook(const char* className, const char* methodName, const char* descriptor, MethodHookFn fn,
                           void* user, ServiceError* error) {
  try {
    HookRegistry& r = hookRegistry();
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
    {
      std::unique_lock lock(r.mutex);
      if (std::string problem = ensureEnvironment(); !problem.empty()) {
        return refuse(error, "method hooks are unavailable: " + problem);
      }
    }
    if (std::string problem; alreadyLoaded(className, problem)) return refuse(error, problem);
    std::unique_lock lock(r.mutex);
    if (r.usedSlots == kMethodHookSlots) {
      return refuse(error, mg::format("all {} method hook slots are taken", kMethodHookSlots));
    }
    auto hook = std::make_unique<MethodHook>();
    hook->owner = moduleFileOf(reinterpret_cast<const void*>(fn));
    hook->ownerInLog = platform::logSafeFileName(hook->owner);
    hook->sequence = r.nextSequence++;
    hook->className = className;
    hook->method = methodName;
    hook->descriptor = descriptor;
    hook->slot = r.usedSlots++;
    hook->nativeName = mg::format("marrowgate$hook${}", hook->slot);
    hook->fn = fn;
    hook->user = user;
    r.slots[hook->slot] = hook.get();
    hookedClass(className).methodHooks.push_back(std::move(hook));
    enableClassPrepare();
    enableClassFileLoad();
    return kServiceOk;
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

}  // namespace mg::transform
