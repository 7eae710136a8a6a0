#pragma once
#include <cstdint>

namespace mg::logging {

// Severity of a log record; a larger value is more severe. Values above Error
// are allowed and print as "UNKNOWN".
enum class Level : std::uint8_t {
  Trace = 0,
  Debug = 1,
  Info = 2,
  Warn = 3,
  Error = 4,
};

}  // namespace mg::logging
