#include "logging/LogLine.hpp"

#include <array>
#include <cstdint>

#include "logging/LocalTime.hpp"

namespace mg::logging {

namespace {

void appendLogLine(std::string& out, const Message& m) {
  const std::string_view time = localDateTimeFor(m.time);
  const std::string_view level = levelName(m.level);
  out.reserve(out.size() + time.size() + m.prefix.size() + level.size() + m.text.size() + 4);
  out.append(time).append(1, ' ').append(m.prefix).append(1, ' ').append(level).append(1, ' ');
  out.append(m.text).append(1, '\n');
}

}  // namespace

std::string_view levelName(Level level) noexcept {
  static constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  const auto value = static_cast<std::uint8_t>(level);
  return value < kNames.size() ? kNames[value] : std::string_view("UNKNOWN");
}

std::string formatLogLine(const Message& m) {
  std::string line;
  appendLogLine(line, m);
  return line;
}

std::string_view logLineFor(const Message& m) {
  thread_local std::string line;
  line.clear();
  appendLogLine(line, m);
  return line;
}

std::string_view localDateTimeFor(const TimePoint& t) {
  struct Cache {
    bool valid = false;
    std::int64_t second = 0;
    std::string text;
  };
  thread_local Cache cache;
  // Whole seconds the way the conversion counts them (truncated toward zero).
  const std::int64_t second = t.time_since_epoch().count() / 1000000000;
  if (!cache.valid || cache.second != second) {
    // %F and %T spelled out: the C runtime that MinGW links (msvcrt) prints
    // nothing for them, and the lines must be the same bytes everywhere.
    cache.text = formatLocalTime(t, "%Y-%m-%d %H:%M:%S");
    cache.second = second;
    cache.valid = true;
  }
  return cache.text;
}

}  // namespace mg::logging
