#pragma once
#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "logging/Lines.hpp"
#include "logging/LogRecord.hpp"

namespace mg::logging {

// Builds the Lines of a run of records. Owned by the writer (the log worker
// keeps one for good), so steady logging allocates nothing here; after a
// burst of long lines the memory goes back.
class LineBatch {
 public:
  // What the batch keeps for the next run; beyond it, a run that uses less
  // than a quarter of what the batch holds gives the rest back.
  static constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

  // Empties the batch, then builds the line of each record.
  Lines build(std::span<const LogRecord> records);

  // The memory the batch holds now.
  std::size_t capacityBytes() const noexcept { return text_.capacity() + lines_.capacity() * sizeof(Lines::Line); }

 private:
  std::string text_;
  std::vector<Lines::Line> lines_;
};

}  // namespace mg::logging
