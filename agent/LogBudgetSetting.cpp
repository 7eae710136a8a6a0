/*
 * Turns the log-budget variable's text into a byte count and applies it to the process-wide log
 * budget. The parser returns either bytes or a complaint, never both; the applier sets the limit
 * from the bytes and prints the complaint to stderr.
 */
#include "agent/LogBudgetSetting.hpp"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <limits>
#include <string_view>

namespace mg::Agent {

LogBudgetSetting parseLogBudgetSetting(const char* value) {
  if (value == nullptr || *value == '\0') return {};
  const std::string_view text(value);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // The text from_chars left unread; on a parse failure the number is rejected anyway because
  // shift stays -1.
  std::string_view suffix(end, static_cast<std::size_t>(text.data() + text.size() - end));
  // -1 marks a rejected value; otherwise it is the power-of-two multiplier for the suffix.
  int shift = -1;
  if (error == std::errc{}) {
    if (suffix.empty()) {
      shift = 0;
    } else if (suffix.size() == 1) {
      switch (std::tolower(static_cast<unsigned char>(suffix[0]))) {
        case 'k': shift = 10; break;
        case 'm': shift = 20; break;
        case 'g': shift = 30; break;
        default: break;
      }
    }
  }
  // Rejects values whose shift would overflow 64 bits; e.g. "4G" passes, since 4 is below max>>30,
  // and gives 4<<30 = 4294967296 bytes.
  if (shift >= 0 && number <= (std::numeric_limits<std::uint64_t>::max() >> shift)) {
    return {number << shift, {}};
  }
  return {std::nullopt, std::string("[MarrowgateCore] Ignoring ") + kLogBudgetVariable + "='" + value +
                            "': expected a number of bytes, optionally followed by K, M or G; the log files' budget "
                            "stays 1G"};
}

void applyLogBudgetSetting(const char* value) {
  const LogBudgetSetting setting = parseLogBudgetSetting(value);
  if (setting.bytes) logging::LogBudget::processWide().setLimit(*setting.bytes);
  if (!setting.complaint.empty()) {
    std::fprintf(stderr, "%s\n", setting.complaint.c_str());
    std::fflush(stderr);
  }
}

}  // namespace mg::Agent
