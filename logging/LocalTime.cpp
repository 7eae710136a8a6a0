#include "logging/LocalTime.hpp"

#include <cstdint>
#include <ctime>
#include <string>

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

// Spells out %F and %T: the C runtime that MinGW links (msvcrt) prints nothing
// for them, and the log lines and file names must be the same everywhere.
std::string spelledOut(const char* pattern) {
  std::string out;
  for (const char* p = pattern; *p != '\0'; ++p) {
    if (p[0] == '%' && p[1] == 'F') {
      out += "%Y-%m-%d";
      ++p;
    } else if (p[0] == '%' && p[1] == 'T') {
      out += "%H:%M:%S";
      ++p;
    } else if (p[0] == '%' && p[1] != '\0') {
      out += p[0];
      out += p[1];
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

std::string formatLocalTime(const TimePoint& t, const char* pattern) {
  const std::int64_t seconds = t.time_since_epoch().count() / 1000000000;
  const std::tm tm = toLocalTime(static_cast<std::time_t>(seconds));
  char buffer[32];
  const std::size_t n = std::strftime(buffer, sizeof buffer, spelledOut(pattern).c_str(), &tm);
  return std::string(buffer, n);
}

}  // namespace mg::logging
