#include "logging/LogLine.hpp"

#include <array>
#include <cstdint>

#include "logging/LocalTime.hpp"
#include "marrowgate/format.hpp"

namespace mg::logging {

std::string_view levelName(Level level) noexcept {
  static constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  const auto value = static_cast<std::uint8_t>(level);
  return value < kNames.size() ? kNames[value] : std::string_view("UNKNOWN");
}

std::string formatLogLine(const Message& m) {
  return mg::format("{} {} {} {}\n", formatLocalTime(m.time, "%F %T"), m.prefix, levelName(m.level),
                     m.text);
}

}  // namespace mg::logging
