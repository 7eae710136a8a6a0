#pragma once
// The places in the game's code where behaviour hooks run: one site per
// hooked method and kind (per call, for a redirect), made when the class
// loads, with the hooks that run there in order. A site never changes once
// made (a class retransformed later gets new sites; frames still running the
// old code keep theirs), so a hooked call finds it without a lock.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jni.h>

#include "marrowgate/Services.hpp"
#include "transform/HookCode.hpp"

namespace mg::transform {

struct BehaviourHook;

// One value of a site's call: its JNI letter, how it travels and, for an
// object, the class it must be an instance of ("java/lang/String", "[I").
struct SiteValue {
  char type = 'I';
  ValueKind kind = ValueKind::Long;
  std::uint16_t indexInKind = 0;
  std::string className;
};

struct HookSite {
  BehaviourHookKind kind = kEntryHook;
  std::vector<BehaviourHook*> hooks;  // in the order they run
  std::string className;              // the hooked class, as FindClass takes it
  std::string where;                  // "a/B.m(I)V", or "a/B.m(I)V, its call of c/D.n()V", for messages
  std::vector<SiteValue> arguments;
  std::string argumentTypes;                 // the letters, for the mods
  SiteValue result;                          // type 'V' for void
  bool cancellable = true;                   // false at a constructor's entry
  std::atomic<jclass> hookedClass{nullptr};  // a global reference, found on first use
};

// Publishes a site (it is never freed) and gives its number.
std::int32_t addHookSite(std::unique_ptr<HookSite> site);
// The site of that number; null for a number never given.
HookSite* findHookSite(std::int32_t id) noexcept;

// The argument and result values of a site, from its parameter layout.
void describeValues(HookSite& site, const ParameterLayout& layout);

}  // namespace mg::transform
