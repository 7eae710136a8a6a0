/*
 * Formats the local calendar time of a time point, whole seconds only, with the caller's strftime
 * pattern.
 */
#include "logging/LocalTime.hpp"

#include <cstdint>
#include <ctime>

#include "platform/LocalTime.hpp"

namespace mg::logging {

std::string formatLocalTime(const TimePoint& t, const char* pattern) {
  const std::int64_t seconds = t.time_since_epoch().count() / 1000000000;
  const std::tm tm = platform::localCalendarTime(static_cast<std::time_t>(seconds));
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  // Output that does not fit the 32-byte buffer makes strftime return 0, giving an empty string.
  return std::string(buffer, n);
}

}  // namespace mg::logging
