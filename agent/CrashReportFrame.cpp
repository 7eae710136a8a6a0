/*
 * Finds the "# Problematic frame:" heading, takes the one line after it, requires that line to
 * begin with "#", and returns the text between the line's first "[" and the "+0x<hex>]" offset
 * that ends the bracket.
 */
#include "agent/CrashReportFrame.hpp"

#include <cctype>

namespace mg::Agent {

std::optional<std::string> problematicFrameModule(std::string_view report) {
  constexpr std::string_view kHeading = "# Problematic frame:";
  const auto heading = report.find(kHeading);
  if (heading == std::string_view::npos) return std::nullopt;
  const auto lineStart = report.find('\n', heading);
  if (lineStart == std::string_view::npos) return std::nullopt;
  auto line = report.substr(lineStart + 1);
  line = line.substr(0, line.find('\n'));
  // Drops a trailing carriage return so that reports written with CRLF line ends match too.
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (line.substr(0, 1) != "#") return std::nullopt;

  // "[<file>+0x<hex>]": the first such bracket; the file name may itself hold
  // brackets or "+", so the end is found by the offset's shape.
  const auto open = line.find('[');
  if (open == std::string_view::npos) return std::nullopt;
  // Each "+0x" after the bracket is tried in turn: in "[a+0xzz+0x1139]" the first is not followed
  // by hex digits, so the second ends the name "a+0xzz".
  for (auto plus = line.find("+0x", open + 1); plus != std::string_view::npos; plus = line.find("+0x", plus + 1)) {
    auto end = plus + 3;
    while (end < line.size() && std::isxdigit(static_cast<unsigned char>(line[end]))) ++end;
    if (end > plus + 3 && end < line.size() && line[end] == ']') {
      const auto name = line.substr(open + 1, plus - open - 1);
      if (name.empty()) return std::nullopt;
      return std::string(name);
    }
  }
  return std::nullopt;
}

}  // namespace mg::Agent
