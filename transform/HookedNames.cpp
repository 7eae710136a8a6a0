#include "transform/HookedNames.hpp"

#include <functional>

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

constexpr std::size_t kFirstTableSize = 16;

}  // namespace

HookedNames::Table::Table(std::size_t size) : slots(new Slot[size]), mask(size - 1) {}

bool HookedNames::Table::contains(std::string_view name) const noexcept {
  const std::uint64_t hash = hashOf(name);
  for (std::size_t at = hash & mask;; at = (at + 1) & mask) {
    const Slot& slot = slots[at];
    const std::string* held = slot.name.load(std::memory_order_acquire);
    if (held == nullptr) return false;
    if (slot.hash.load(std::memory_order_relaxed) == hash && *held == name) return true;
  }
}

void HookedNames::Table::insert(const std::string& name, std::uint64_t hash) noexcept {
  std::size_t at = hash & mask;
  while (slots[at].name.load(std::memory_order_relaxed) != nullptr) at = (at + 1) & mask;
  slots[at].hash.store(hash, std::memory_order_relaxed);
  slots[at].name.store(&name, std::memory_order_release);
  ++used;
}

void HookedNames::add(std::string_view name) {
  if (contains(name)) return;
  const std::string& stored = names_.emplace_back(name);
  Table* table = tables_.empty() ? nullptr : tables_.back().get();
  if (table != nullptr && (table->used + 1) * 4 <= table->mask + 1) {
    table->insert(stored, hashOf(stored));
    return;
  }
  // Full (or none yet): a table twice the size with every name, published
  // whole.
  try {
    auto grown = std::make_unique<Table>(table == nullptr ? kFirstTableSize : (table->mask + 1) * 2);
    for (const std::string& held : names_) grown->insert(held, hashOf(held));
    tables_.push_back(std::move(grown));
  } catch (...) {
    names_.pop_back();  // out of memory: the set stays as it was
    throw;
  }
  current_.store(tables_.back().get(), std::memory_order_release);
}

}  // namespace mg::transform
