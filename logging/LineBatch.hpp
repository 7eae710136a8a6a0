#pragma once
#include <span>
#include <string>
#include <vector>

#include "logging/Lines.hpp"
#include "logging/LogRecord.hpp"

namespace mg::logging {

// Builds the Lines of a run of records. Owned by the writer (the log worker
// keeps one for good), so steady logging allocates nothing here.
class LineBatch {
 public:
  // Empties the batch, then builds the line of each record.
  Lines build(std::span<const LogRecord> records);

 private:
  std::string text_;
  std::vector<Lines::Line> lines_;
};

}  // namespace mg::logging
