#pragma once
// The names of the classes some hook asks for, as the class-file hook reads
// them for every class the JVM loads: a reader takes no lock, copies nothing
// and allocates nothing.
//
// Each name is stored once. A new name goes into a free slot of the current
// table, published by one atomic store; only when the table is a quarter full
// is a table twice its size built and published through one atomic pointer.
// Old tables are kept, since a reader may still be looking into one, but their
// sizes halve going back, so everything kept stays within a small multiple of
// the names themselves however many hooks are filed.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace mg::transform {

class HookedNames {
 public:
  // Any thread, at any time.
  bool contains(std::string_view name) const noexcept {
    const Table* table = current_.load(std::memory_order_acquire);
    return table != nullptr && table->contains(name);
  }

  // Callers serialise their adds (the hooks' lock).
  void add(std::string_view name);

 private:
  // Open addressing over a power-of-two table at most a quarter full, each
  // slot with its name's hash: almost every name that is not in the set is
  // turned away by its first slot, without comparing text.
  struct Table {
    struct Slot {
      std::atomic<std::uint64_t> hash{0};
      // Stored after `hash`, with release: a reader that sees the name sees
      // its hash. Null for an empty slot.
      std::atomic<const std::string*> name{nullptr};
    };
    std::unique_ptr<Slot[]> slots;
    std::size_t mask = 0;
    std::size_t used = 0;  // written by the adding thread only

    explicit Table(std::size_t size);
    bool contains(std::string_view name) const noexcept;
    void insert(const std::string& name, std::uint64_t hash) noexcept;
  };

  std::atomic<const Table*> current_{nullptr};
  std::deque<std::string> names_;  // never moves a name it holds
  // Every table ever published, the current one last.
  std::vector<std::unique_ptr<Table>> tables_;
};

}  // namespace mg::transform
