#pragma once
#include <span>
#include <string_view>

#include "logging/BatchSink.hpp"
#include "logging/LogLine.hpp"

namespace mg::logging {

// A sink that writes the standard log line of each message. A combined sink
// builds the lines once and hands the same text to each of its parts.
class LineSink : public BatchSink {
 public:
  void write(const Message& m) final {
    LogLineBuffer buffer;
    writeLine(m, formatLogLine(m, buffer));
  }
  void writeBatch(std::span<const Message* const> messages, LineBatch& scratch) final {
    writeLines(scratch.build(messages));
  }
  // `line` is the message's log line, as formatLogLine gives it.
  void writeLine(const Message& m, std::string_view line) {
    const Lines::Line one{&m, line.size()};
    writeLines(Lines{line, std::span(&one, 1)});
  }
  // Writes the lines in order, each whole.
  virtual void writeLines(const Lines& lines) = 0;
};

}  // namespace mg::logging
