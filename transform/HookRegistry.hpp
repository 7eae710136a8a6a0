#pragma once
// The hooks mods have filed, by class name, and the lock that guards them.
// Hooks are never freed: a class load or a hooked call on another thread may
// still be running one.
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <vector>

#include <jni.h>
#include <jvmti.h>

#include "marrowgate/Services.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "transform/HookedNames.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {

struct ClassHook {
  std::string owner;       // module file: the load order
  std::string ownerInLog;  // the same, escaped for a log line
  std::uint64_t sequence = 0;
  ClassHookFn fn = nullptr;
  void* user = nullptr;
  std::atomic<bool> reported{false};
};

struct MethodHook {
  std::string owner;
  std::string ownerInLog;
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

// Several mods' hooks on one class run in module load order, each mod's in
// the order it filed them.
template <class Hook>
bool inLoadOrder(const Hook* a, const Hook* b) {
  return std::tie(a->owner, a->sequence) < std::tie(b->owner, b->sequence);
}

struct HookedClass {
  std::vector<std::unique_ptr<ClassHook>> classHooks;
  std::vector<std::unique_ptr<MethodHook>> methodHooks;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct HookRegistry {
  std::shared_mutex mutex;
  std::unordered_map<std::string, HookedClass, NameHash, std::equal_to<>> classes;
  HookedNames hookedNames;  // the keys of `classes`, read without the lock
  std::vector<std::unique_ptr<ClassHook>> withdrawnClassHooks;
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
HookRegistry& hookRegistry();

// Logs `text` at Error unless this hook has been reported already.
void logOnce(std::atomic<bool>& reported, const std::string& text);

}  // namespace mg::transform
