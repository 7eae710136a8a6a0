#pragma once
#include <string_view>

#include "logging/LogLine.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// A sink that writes the standard log line of each message. A combined sink
// builds the line once and hands the same text to each of its parts.
class LineSink : public Sink {
 public:
  void write(const Message& m) final {
    LogLineBuffer buffer;
    writeLine(m, formatLogLine(m, buffer));
  }
  // `line` is the message's log line, as formatLogLine gives it.
  virtual void writeLine(const Message& m, std::string_view line) = 0;
};

}  // namespace mg::logging
