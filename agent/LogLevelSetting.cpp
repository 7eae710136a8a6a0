/*
 * Maps the log-level variable's text to a logging level by an exact match against five names,
 * ignoring letter case, or returns a complaint naming the variable and value.
 */
#include "agent/LogLevelSetting.hpp"

#include <array>
#include <cctype>
#include <utility>

namespace mg::Agent {

LogLevelSetting parseLogLevelSetting(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  static constexpr std::array<std::pair<std::string_view, logging::Level>, 5> kNames{{
      {"trace", logging::Level::Trace},
      {"debug", logging::Level::Debug},
      {"info", logging::Level::Info},
      {"warn", logging::Level::Warn},
      {"error", logging::Level::Error},
  }};
  std::string lower(value);
  // Lowercasing first lets "TRACE" or "Warn" match, while longer spellings such as "warning" still
  // fall through to the complaint.
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (const auto& [name, level] : kNames) {
    if (lower == name) return {level, {}};
  }
  return {std::nullopt, std::string("[MarrowgateCore] Ignoring ") + kLogLevelVariable + "='" + value +
                            "': expected trace, debug, info, warn or error; the log level stays info"};
}

}  // namespace mg::Agent
