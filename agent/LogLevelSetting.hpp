#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "marrowgate/logging/Level.hpp"

namespace mg::Agent {

// Names the loader's log level for one run, e.g. MARROWGATE_LOG_LEVEL=trace
// to see each module as it is loaded. Unset: the level stays Info.
inline constexpr const char* kLogLevelVariable = "MARROWGATE_LOG_LEVEL";

struct LogLevelSetting {
  std::optional<logging::Level> level;  // empty: keep the default
  std::string complaint;                // why a value was ignored, for stderr
};

// Reads "trace", "debug", "info", "warn" or "error" in any letter case; a
// missing or empty value is no setting; anything else is ignored with a
// complaint that names the variable, the value and the accepted names.
LogLevelSetting parseLogLevelSetting(const char* value);

}  // namespace mg::Agent
