#include "transform/HookSites.hpp"

#include <array>
#include <bit>
#include <mutex>

namespace mg::transform {
namespace {

// Chunks double in size, so numbers run out only with the address space and
// a reader needs no lock: chunk k holds the 1024 * 2^k numbers from
// 1024 * (2^k - 1) on, and is never moved or freed once published.
constexpr std::size_t kFirstChunk = 1024;
constexpr std::size_t kChunks = 40;

// Constant-initialised, so a hooked call reads it without a guard.
constinit std::array<std::atomic<std::atomic<HookSite*>*>, kChunks> g_chunks{};

struct SiteNumbers {
  std::mutex adding;
  std::size_t next = 0;
};

SiteNumbers& numbers() {
  static auto* n = new SiteNumbers();
  return *n;
}

struct Place {
  std::size_t chunk, offset;
};

Place placeOf(std::size_t id) noexcept {
  const std::size_t q = id / kFirstChunk + 1;
  const std::size_t chunk = static_cast<std::size_t>(std::bit_width(q)) - 1;
  return {chunk, id - kFirstChunk * ((std::size_t{1} << chunk) - 1)};
}

std::string classNameOf(std::string_view descriptor) {
  if (descriptor.size() > 2 && descriptor.front() == 'L')
    return std::string(descriptor.substr(1, descriptor.size() - 2));
  return std::string(descriptor);  // an array: FindClass takes its descriptor
}

SiteValue valueOf(const Parameter& p) {
  SiteValue v;
  v.type = p.type;
  v.kind = p.kind;
  v.indexInKind = p.indexInKind;
  if (p.type == 'L') v.className = classNameOf(p.descriptor);
  return v;
}

}  // namespace

std::int32_t addHookSite(std::unique_ptr<HookSite> site) {
  SiteNumbers& n = numbers();
  std::lock_guard lock(n.adding);
  const std::size_t id = n.next;
  const Place place = placeOf(id);
  if (place.chunk >= kChunks || id > 0x7fffffff) throw std::length_error("no more hook site numbers");
  std::atomic<HookSite*>* chunk = g_chunks[place.chunk].load(std::memory_order_acquire);
  if (chunk == nullptr) {
    chunk = new std::atomic<HookSite*>[kFirstChunk << place.chunk]();
    g_chunks[place.chunk].store(chunk, std::memory_order_release);
  }
  chunk[place.offset].store(site.release(), std::memory_order_release);
  ++n.next;
  return static_cast<std::int32_t>(id);
}

HookSite* findHookSite(std::int32_t id) noexcept {
  if (id < 0) return nullptr;
  const Place place = placeOf(static_cast<std::size_t>(id));
  if (place.chunk >= kChunks) return nullptr;
  std::atomic<HookSite*>* chunk = g_chunks[place.chunk].load(std::memory_order_acquire);
  return chunk == nullptr ? nullptr : chunk[place.offset].load(std::memory_order_acquire);
}

void describeValues(HookSite& site, const ParameterLayout& layout) {
  site.arguments.clear();
  site.argumentTypes.clear();
  for (const Parameter& p : layout.parameters) {
    site.arguments.push_back(valueOf(p));
    site.argumentTypes.push_back(p.type);
  }
  site.result = valueOf(layout.result);
  site.result.indexInKind = 0;
  if (layout.result.kind == ValueKind::Void) site.result.type = 'V';
}

}  // namespace mg::transform
