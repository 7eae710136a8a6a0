/*
 * Numbers hook sites and keeps them in a chunked table that readers index without a lock.
 * addHookSite takes the next number under a mutex, allocates a chunk the first time a number falls
 * into it, and publishes the site with a release store that pairs with hookSiteAt's acquire loads.
 * describeCall fills a site's hook list, and the wire positions of its argument and result values,
 * from a parameter layout.
 */
#include "transform/HookSites.hpp"

#include <array>
#include <bit>
#include <mutex>

#include "transform/HookRegistry.hpp"

namespace mg::transform {

namespace detail {

// Chunk 0 is this static array, and g_siteChunks[0] points at it, so the same chunk arithmetic
// covers every number.
constinit std::array<std::atomic<HookSite*>, kFirstSiteChunk> g_firstSites{};
constinit std::array<std::atomic<std::atomic<HookSite*>*>, kSiteChunks> g_siteChunks{g_firstSites.data()};

}  // namespace detail

namespace {

struct SiteNumbers {
  std::mutex adding;
  std::size_t next = 0;
};

// Heap-allocated and never destroyed, like the registry.
SiteNumbers& numbers() {
  static auto* n = new SiteNumbers();
  return *n;
}

// "Ljava/lang/String;" gives "java/lang/String"; anything not starting with 'L', such as "[I", is
// returned whole.
std::string classNameOf(std::string_view descriptor) {
  if (descriptor.size() > 2 && descriptor.front() == 'L')
    return std::string(descriptor.substr(1, descriptor.size() - 2));
  return std::string(descriptor);  // an array: FindClass takes its descriptor
}

SiteValue valueOf(const Parameter& p, const ParameterLayout& layout) {
  SiteValue v;
  v.type = p.type;
  v.wireIndex = p.indexInKind;
  // With 2 longs and 1 double, the double with indexInKind 0 gets wireIndex 2, and the reference
  // with indexInKind 2 gets 2 + 2 + 1 = 5.
  if (p.kind == ValueKind::Double) v.wireIndex += static_cast<std::uint16_t>(layout.longs);
  if (p.kind == ValueKind::Reference) v.wireIndex += static_cast<std::uint16_t>(layout.longs + layout.doubles);
  if (p.type == 'L') v.className = classNameOf(p.descriptor);
  return v;
}

}  // namespace

std::int32_t addHookSite(std::unique_ptr<HookSite> site) {
  SiteNumbers& n = numbers();
  std::lock_guard lock(n.adding);
  const std::size_t id = n.next;
  // The number is returned as an int32, so it stops at that type's maximum.
  if (id > 0x7fffffff) throw std::length_error("no more hook site numbers");
  // Id 0 gives biased 1024, top 10, chunk 0, offset 0. Id 1024 gives biased 2048, top 11, chunk 1,
  // offset 0. Id 3071 gives biased 4095, chunk 1, offset 2047.
  const std::uint64_t biased = id + detail::kFirstSiteChunk;
  const int top = std::bit_width(biased) - 1;
  const std::size_t chunk = top - detail::kFirstSiteChunkBits;
  const std::size_t offset = biased - (std::uint64_t{1} << top);
  std::atomic<HookSite*>* sites = detail::g_siteChunks[chunk].load(std::memory_order_acquire);
  if (sites == nullptr) {
    // Chunk k holds 1024 << k null-initialised entries; only this mutex holder ever allocates it.
    sites = new std::atomic<HookSite*>[detail::kFirstSiteChunk << chunk]();
    detail::g_siteChunks[chunk].store(sites, std::memory_order_release);
  }
  // The release store makes a reader that sees the pointer also see the site's fields. The counter
  // moves on only after the site is stored.
  sites[offset].store(site.release(), std::memory_order_release);
  ++n.next;
  return static_cast<std::int32_t>(id);
}

HookSite* findHookSite(std::int32_t id) noexcept { return hookSiteAt(id); }

void describeCall(HookSite& site, const std::vector<BehaviourHook*>& hooks, const ParameterLayout& layout) {
  site.hooks.clear();
  // This stays true only if every hook has an SDK function that clears its own pending exception;
  // with no hooks, it stays true.
  site.plainHooks = true;
  for (BehaviourHook* hook : hooks) {
    site.hooks.push_back({hook->fn, hook->user, hook});
    if (hook->fn == nullptr || !hook->clearsPendingException) site.plainHooks = false;
  }
  site.arguments.clear();
  site.argumentTypes.clear();
  site.argumentsAsHandedOver = true;
  for (const Parameter& p : layout.parameters) {
    site.arguments.push_back(valueOf(p, layout));
    site.argumentTypes.push_back(p.type);
    // For parameters (Ljava/lang/String;J), the long gets wireIndex 0 at position 1 and the string
    // gets 1 at position 0, so the call must reorder them.
    if (p.type == 'F' || site.arguments.back().wireIndex != site.arguments.size() - 1) {
      site.argumentsAsHandedOver = false;
    }
  }
  // A void result is 'V' whatever type letter the layout carries.
  site.result.type = layout.result.kind == ValueKind::Void ? 'V' : layout.result.type;
  site.result.wireIndex = 0;
  if (layout.result.type == 'L') site.result.className = classNameOf(layout.result.descriptor);
  // Points into argumentTypes' buffer, so it is set only once that string is complete.
  site.argumentLetters = site.argumentTypes.c_str();
  site.argumentCount = static_cast<std::uint32_t>(site.arguments.size());
  site.resultType = site.result.type;
}

}  // namespace mg::transform
