#include "logging/LocalTime.hpp"

#include <cstdint>
#include <ctime>

namespace mg::logging {

namespace {

std::tm toLocalTime(std::time_t seconds) {
  std::tm tm{};
#ifdef _WIN32
  __time64_t t64 = seconds;
  _localtime64_s(&tm, &t64);
#else
  localtime_r(&seconds, &tm);
#endif
  return tm;
}

}  // namespace

std::string formatLocalTime(const TimePoint& t, const char* pattern) {
  const std::int64_t seconds = t.time_since_epoch().count() / 1000000000;
  const std::tm tm = toLocalTime(static_cast<std::time_t>(seconds));
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, pattern, &tm);
  return std::string(buffer, n);
}

}  // namespace mg::logging
