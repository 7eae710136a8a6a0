/*
 * Keeps a set of class-name hashes in one open-addressed, linearly probed table under a mutex. add
 * and contains hash before taking the lock and then probe from hash & mask. Zero marks a free
 * slot. grow_ keeps the table at most half full; it starts at 4096 slots and doubles, so every
 * size is a power of two.
 */
#include "transform/LoadedClassNames.hpp"

#include <functional>

namespace mg::transform {
namespace {

// The standard library's 64-bit string hash, mixed so that the low bits
// index well; never 0.
std::uint64_t hashOf(std::string_view name) {
  std::uint64_t h = std::hash<std::string_view>{}(name);
  h ^= h >> 33;
  h *= 0xff51afd7ed558ccdull;
  h ^= h >> 33;
  // Zero is the free-slot marker, so a hash of 0 is stored as 1, which makes it a collision with
  // any name that hashes to 1.
  return h == 0 ? 1 : h;
}

}  // namespace

void LoadedClassNames::add(std::string_view name) {
  const std::uint64_t hash = hashOf(name);
  std::lock_guard lock(mutex_);
  // The table grows before probing, so the probe always reaches a free slot. With 4096 slots and
  // used_ at 2048, (2049) * 2 = 4098 > 4096, so the table grows.
  if ((used_ + 1) * 2 > slots_.size()) grow_();
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    // An equal hash counts as already present, so adding a name twice changes nothing.
    if (slots_[i] == hash) return;
    if (slots_[i] == 0) {
      slots_[i] = hash;
      ++used_;
      return;
    }
  }
}

bool LoadedClassNames::contains(std::string_view name) const {
  const std::uint64_t hash = hashOf(name);
  std::lock_guard lock(mutex_);
  // Before the first add the vector is empty, and size() - 1 would wrap.
  if (slots_.empty()) return false;
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    if (slots_[i] == hash) return true;
    if (slots_[i] == 0) return false;
  }
}

void LoadedClassNames::grow_() {
  std::vector<std::uint64_t> old = std::move(slots_);
  // The first size and each doubling keep the size a power of two, which & mask needs.
  slots_.assign(old.empty() ? 4096 : old.size() * 2, 0);
  const std::size_t mask = slots_.size() - 1;
  for (std::uint64_t hash : old) {
    if (hash == 0) continue;
    std::size_t i = hash & mask;
    while (slots_[i] != 0) i = (i + 1) & mask;
    slots_[i] = hash;
  }
}

}  // namespace mg::transform
