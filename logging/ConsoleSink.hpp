#pragma once
#include <mutex>
#include <string_view>

#include "logging/LineSink.hpp"

namespace mg::logging {

// Writes each message as one line to standard output and flushes it.
class ConsoleSink : public LineSink {
 public:
  void writeLine(const Message& m, std::string_view line) override;

 private:
  std::mutex mutex_;  // one line and its flush are one unit
};

}  // namespace mg::logging
