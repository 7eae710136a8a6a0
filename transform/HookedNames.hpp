#pragma once
// The names of the classes some hook asks for, as the class-file hook reads
// them for every class the JVM loads: each change builds a new set and
// publishes it through one atomic pointer, so a reader takes no lock, copies
// nothing and allocates nothing.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mg::transform {

class HookedNames {
 public:
  // Any thread, at any time.
  bool contains(std::string_view name) const noexcept {
    const Set* set = current_.load(std::memory_order_acquire);
    return set != nullptr && set->contains(name);
  }

  // Callers serialise their adds (the hooks' lock).
  void add(std::string_view name);

 private:
  // Open addressing over a power-of-two table at most a quarter full, each
  // slot with its name's hash: almost every name that is not in the set is
  // turned away by its first slot, without comparing text.
  struct Set {
    struct Slot {
      std::uint64_t hash = 0;
      std::uint32_t name = 0;  // index into names plus one; 0 for an empty slot
    };
    std::vector<std::string> names;
    std::vector<Slot> slots;

    explicit Set(std::vector<std::string> allNames);
    bool contains(std::string_view name) const noexcept;
  };

  std::atomic<const Set*> current_{nullptr};
  // Every set ever published: a reader may still be looking into an old one.
  std::vector<std::unique_ptr<const Set>> published_;
};

}  // namespace mg::transform
