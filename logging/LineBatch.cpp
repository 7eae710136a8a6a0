/*
 * Joins each record's log line into one text, noting its time and offsets, and reuses both buffers
 * between runs.
 */
#include "logging/LineBatch.hpp"

#include "logging/LogLine.hpp"

namespace mg::logging {

Lines LineBatch::build(std::span<const LogRecord> records) {
  text_.clear();
  lines_.clear();
  for (const LogRecord& r : records) {
    const std::size_t begin = text_.size();
    appendLogLine(text_, r.time, r.prefix(), r.level, r.text());
    lines_.push_back(Lines::Line{r.time, begin, text_.size()});
  }
  // With kKeptBytes at 1 MiB, a text grown to 4 MiB that this run filled to under 1 MiB is shrunk.
  if (text_.capacity() > kKeptBytes && text_.size() < text_.capacity() / 4) text_.shrink_to_fit();
  if (lines_.capacity() * sizeof(Lines::Line) > kKeptBytes && lines_.size() < lines_.capacity() / 4) {
    lines_.shrink_to_fit();
  }
  return Lines{text_, lines_};
}

}  // namespace mg::logging
