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

// One hook as a call reaches it, copied out of the hook when the site is
// made, so that a call reads the site's memory only.
struct SiteHook {
  BehaviourHookFn fn = nullptr;
  void* user = nullptr;
  BehaviourHook* hook = nullptr;  // the rest: names for reports, the older hook kinds
};

struct HookSite {
  // What every call reads, together at the start.
  std::atomic<jclass> hookedClass{nullptr};  // a global reference, found on first use
  std::vector<SiteHook> hooks;               // in the order they run
  const char* argumentLetters = "";          // argumentTypes, for the mods
  std::uint32_t argumentCount = 0;
  char resultType = 'V';
  // The values a call native hands over are the arguments as the hooks see
  // them (parameter order already, and no float, which travels as a double):
  // the call then copies nothing.
  bool argumentsAsHandedOver = false;
  // Every hook is a behaviour hook that clears what it leaves pending (filed
  // through the SDK): a call looks at nothing but the hook's answer.
  bool plainHooks = false;

  BehaviourHookKind kind = kEntryHook;
  std::string className;  // the hooked class, as FindClass takes it
  std::string where;      // "a/B.m(I)V", or "a/B.m(I)V, its call of c/D.n()V", for messages
  std::vector<SiteValue> arguments;
  std::string argumentTypes;
  SiteValue result;         // type 'V' for void
  bool cancellable = true;  // false at a constructor's entry
};

// Publishes a site (it is never freed) and gives its number.
std::int32_t addHookSite(std::unique_ptr<HookSite> site);
// The site of that number; null for a number never given.
HookSite* findHookSite(std::int32_t id) noexcept;

namespace detail {

// Chunks double in size, so numbers run out only with the address space and
// a reader needs no lock: chunk k holds the 1024 * 2^k numbers from
// 1024 * (2^k - 1) on, and is never moved or freed once published. For a
// number n, n + 1024 has its highest bit at 10 + k, and below it the place
// in the chunk.
constexpr unsigned kFirstSiteChunkBits = 10;
constexpr std::size_t kFirstSiteChunk = std::size_t{1} << kFirstSiteChunkBits;
constexpr std::size_t kSiteChunks = 32 - kFirstSiteChunkBits;  // enough for every non-negative int32
// Constant-initialised, so a hooked call reads them without a guard. The
// first chunk is static: most games have fewer sites, and a call then
// reads its site with one load less.
MG_LIBRARY_PRIVATE extern constinit std::array<std::atomic<HookSite*>, kFirstSiteChunk> g_firstSites;
MG_LIBRARY_PRIVATE extern constinit std::array<std::atomic<std::atomic<HookSite*>*>, kSiteChunks> g_siteChunks;

}  // namespace detail

// findHookSite, inline for the hooked calls of the library itself.
inline HookSite* hookSiteAt(std::int32_t id) noexcept {
  if (static_cast<std::uint32_t>(id) < detail::kFirstSiteChunk) {
    return detail::g_firstSites[static_cast<std::uint32_t>(id)].load(std::memory_order_acquire);
  }
  if (id < 0) return nullptr;
  const std::uint64_t biased = static_cast<std::uint64_t>(id) + detail::kFirstSiteChunk;
  const int top = std::bit_width(biased) - 1;
  std::atomic<HookSite*>* sites =
      detail::g_siteChunks[top - detail::kFirstSiteChunkBits].load(std::memory_order_acquire);
  return sites == nullptr ? nullptr : sites[biased - (std::uint64_t{1} << top)].load(std::memory_order_acquire);
}
// The argument and result values of a site, from its parameter layout, and
// what a call reads of its hooks.
void describeCall(HookSite& site, const std::vector<BehaviourHook*>& hooks, const ParameterLayout& layout);

}  // namespace mg::transform
