#pragma once
// The names of the classes the JVM holds or is loading, as the hooks learn
// them (every name at the hooks' start, then each class-file load), so that
// filing a hook asks about its one class instead of listing every loaded one.
//
// Names are kept as 64-bit hashes: a name that was never added is taken for
// a loaded one only on a hash collision, about one in 10^14 for a game's
// classes, and then its hook is refused as if the class were loaded.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

namespace mg::transform {

class LoadedClassNames {
 public:
  // Any thread; takes a short lock of its own.
  void add(std::string_view name);
  bool contains(std::string_view name) const;

 private:
  void grow_();

  mutable std::mutex mutex_;
  std::vector<std::uint64_t> slots_;  // open addressing; 0 marks a free slot
  std::size_t used_ = 0;
};

}  // namespace mg::transform
