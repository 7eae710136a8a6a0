#pragma once
#include <stdexcept>

namespace mg::logging {

// Thrown by a sink that failed after it had written some of the lines: the
// sink worked in between, so the failure is news.
class PartlyWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mg::logging
