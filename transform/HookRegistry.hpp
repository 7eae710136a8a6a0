#pragma once
// The hooks mods have filed, by class name, and the lock that guards them.
// Hooks are never freed: a class load or a hooked call on another thread may
// still be running one.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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
#include "transform/LoadedClassNames.hpp"
#include "transform/ModHooks.hpp"

namespace mg::transform {

struct ClassHook {
  std::size_t rank = 0;    // the owner's place in the open order
  std::string owner;       // module file
  std::string ownerInLog;  // the same, escaped for a log line
  std::uint64_t sequence = 0;
  ClassHookFn fn = nullptr;
  void* user = nullptr;
  std::atomic<bool> taken{false};  // a class load picked it up
  std::atomic<bool> reported{false};
};

// An entry or exit hook or a call redirect, or an entry hook of
// hookMethodEntry (which sees the receiver only).
struct BehaviourHook {
  std::size_t rank = 0;
  std::string owner;
  std::string ownerInLog;
  std::uint64_t sequence = 0;
  BehaviourHookKind kind = kEntryHook;
  std::string method;
  std::string descriptor;
  std::string calleeOwner, calleeName, calleeDescriptor;
  std::int32_t occurrence = 0;
  BehaviourHookFn fn = nullptr;
  MethodHookFn entryFn = nullptr;
  void* user = nullptr;
  bool clearsPendingException = false;  // `fn` answers kHookLeftException itself
  std::atomic<bool> taken{false};       // a class load picked it up
  std::atomic<bool> installed{false};   // a load put it into the class
  std::atomic<bool> reported{false};
  // Filed on a loaded class: the retransformation tells the mod why it
  // could not go in, instead of the log.
  std::atomic<bool> awaitingRetransform{false};
  std::mutex problemLock;
  std::string installProblem;
};

// Several mods' hooks on one class run in module open order, each mod's in
// the order it filed them.
template <class Hook>
bool inLoadOrder(const Hook* a, const Hook* b) {
  return std::tie(a->rank, a->owner, a->sequence) < std::tie(b->rank, b->owner, b->sequence);
}

struct HookedClass {
  std::vector<std::unique_ptr<ClassHook>> classHooks;
  std::vector<std::unique_ptr<BehaviourHook>> behaviourHooks;
};

struct NameHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

struct HookRegistry {
  std::shared_mutex mutex;
  std::unordered_map<std::string, HookedClass, NameHash, std::equal_to<>> classes;
  HookedNames hookedNames;  // the keys of `classes`, read without the lock
  LoadedClassNames loadedNames;
  std::vector<std::unique_ptr<ClassHook>> withdrawnClassHooks;
  std::vector<std::unique_ptr<BehaviourHook>> withdrawnBehaviourHooks;
  std::uint64_t nextSequence = 0;
  std::vector<std::string> openOrder;  // module file names
  bool classFileLoadOn = false;
  JavaVM* vm = nullptr;
  jvmtiEnv* jvmti = nullptr;
  std::shared_ptr<logging::Logger> logger;
};

// Never destroyed: class loads may run until the process ends.
HookRegistry& hookRegistry();

// Logs `text` at Error unless this hook has been reported already.
void logOnce(std::atomic<bool>& reported, const std::string& text);

}  // namespace mg::transform
