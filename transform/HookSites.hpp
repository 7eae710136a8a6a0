#pragma once
// The places in the game's code where behaviour hooks run: one site per
// hooked method and kind (per call, for a redirect), made when the class
// loads, with the hooks that run there in order. A site never changes once
// made (a class retransformed later gets new sites; frames still running the
// old code keep theirs), so a hooked call finds it without a lock.
#include <array>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jni.h>

#include "marrowgate/Services.hpp"
#include "transform/HookCode.hpp"
#include "transform/LibraryPrivate.hpp"

namespace mg::transform {

struct BehaviourHook;

// One value of a site's call: its JNI letter, where it sits in the values a
// call native hands over (the longs, then the doubles, then the references,
// each kind in parameter order) and, for an object, the class it must be an
// instance of ("java/lang/String", "[I").
struct SiteValue {
  char type = 'I';
  std::uint16_t wireIndex = 0;
  std::string className;
};

struct HookSite {
  BehaviourHookKind kind = kEntryHook;
  std::vector<BehaviourHook*> hooks;  // in the order they run
  std::string className;              // the hooked class, as FindClass takes it
  std::string where;                  // "a/B.m(I)V", or "a/B.m(I)V, its call of c/D.n()V", for messages
  std::vector<SiteValue> arguments;
  std::string argumentTypes;  // the letters, for the mods
  // The values a call native hands over are the arguments as the hooks see
  // them (parameter order already, and no float, which travels as a double):
  // the hot path then copies nothing.
  bool argumentsAsHandedOver = false;
  SiteValue result;                          // type 'V' for void
  bool cancellable = true;                   // false at a constructor's entry
  std::atomic<jclass> hookedClass{nullptr};  // a global reference, found on first use
};

// Publishes a site (it is never freed) and gives its number.
std::int32_t addHookSite(std::unique_ptr<HookSite> site);
// The site of that number; null for a number never given.
HookSite* findHookSite(std::int32_t id) noexcept;

namespace detail {

// Chunks double in size, so numbers run out only with the address space and
// a reader needs no lock: chunk k holds the 1024 * 2^k numbers from
// 1024 * (2^k - 1) on, and is never moved or freed once published.
constexpr std::size_t kFirstSiteChunk = 1024;
constexpr std::size_t kSiteChunks = 40;
// Constant-initialised, so a hooked call reads it without a guard.
MG_LIBRARY_PRIVATE extern constinit std::array<std::atomic<std::atomic<HookSite*>*>, kSiteChunks> g_siteChunks;

}  // namespace detail

// findHookSite, inline for the hooked calls of the library itself.
inline HookSite* hookSiteAt(std::int32_t id) noexcept {
  if (id < 0) return nullptr;
  const std::size_t q = static_cast<std::size_t>(id) / detail::kFirstSiteChunk + 1;
  const auto chunk = static_cast<std::size_t>(std::bit_width(q)) - 1;
  if (chunk >= detail::kSiteChunks) return nullptr;
  const std::size_t offset = static_cast<std::size_t>(id) - detail::kFirstSiteChunk * ((std::size_t{1} << chunk) - 1);
  std::atomic<HookSite*>* sites = detail::g_siteChunks[chunk].load(std::memory_order_acquire);
  return sites == nullptr ? nullptr : sites[offset].load(std::memory_order_acquire);
}

// The argument and result values of a site, from its parameter layout.
void describeValues(HookSite& site, const ParameterLayout& layout);

}  // namespace mg::transform
