#include "logging/BatchSink.hpp"
#include "logging/LogLine.hpp"

namespace mg::logging {

Lines LineBatch::build(std::span<const Message* const> messages) {
  text_.clear();
  lines_.clear();
  LogLineBuffer line;
  for (const Message* m : messages) {
    text_.append(formatLogLine(*m, line));
    lines_.push_back(Lines::Line{m, text_.size()});
  }
  return Lines{text_, lines_};
}

}  // namespace mg::logging
