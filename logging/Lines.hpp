#pragma once
#include <cstddef>
#include <span>
#include <string_view>

#include "logging/TimePoint.hpp"

namespace mg::logging {

// Log lines one after another in one piece of text, so a sink can hand many
// of them to the system in one write.
struct Lines {
  struct Line {
    TimePoint time;     // the record's time, which picks a file's date
    std::size_t begin;  // offsets of the line in text, its line feed included
    std::size_t end;
  };
  std::string_view text;
  std::span<const Line> lines;

  std::size_t size() const noexcept { return lines.size(); }
  // The text of lines [first, end).
  std::string_view textOf(std::size_t first, std::size_t end) const noexcept {
    return text.substr(lines[first].begin, lines[end - 1].end - lines[first].begin);
  }
  Lines from(std::size_t first) const noexcept { return Lines{text, lines.subspan(first)}; }
};

}  // namespace mg::logging
