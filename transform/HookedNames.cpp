#include "transform/HookedNames.hpp"

#include <functional>
#include <utility>

namespace mg::transform {
namespace {

// Class names share long package prefixes and differ near their ends, so a
// long name is hashed by its length and its last bytes only: a name of 90
// bytes costs what one of 24 does. Names that hash alike are still told apart
// by their text.
constexpr std::size_t kHashedTail = 24;

std::uint64_t hashOf(std::string_view name) noexcept {
  const std::uint64_t tail =
      std::hash<std::string_view>{}(name.size() > kHashedTail ? name.substr(name.size() - kHashedTail) : name);
  return tail + name.size() * 0x9E3779B97F4A7C15ull;
}

}  // namespace

HookedNames::Set::Set(std::vector<std::string> allNames) : names(std::move(allNames)) {
  std::size_t size = 16;
  while (size < names.size() * 4) size *= 2;
  slots.resize(size);
  const std::size_t mask = size - 1;
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::uint64_t hash = hashOf(names[i]);
    std::size_t at = hash & mask;
    while (slots[at].name != 0) at = (at + 1) & mask;
    slots[at] = Slot{hash, static_cast<std::uint32_t>(i + 1)};
  }
}

bool HookedNames::Set::contains(std::string_view name) const noexcept {
  const std::uint64_t hash = hashOf(name);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    if (slot.name == 0) return false;
    if (slot.hash == hash && names[slot.name - 1] == name) return true;
  }
}

void HookedNames::add(std::string_view name) {
  const Set* now = current_.load(std::memory_order_relaxed);
  if (now != nullptr && now->contains(name)) return;
  std::vector<std::string> names = now != nullptr ? now->names : std::vector<std::string>();
  names.emplace_back(name);
  published_.push_back(std::make_unique<const Set>(std::move(names)));
  current_.store(published_.back().get(), std::memory_order_release);
}

}  // namespace mg::transform
