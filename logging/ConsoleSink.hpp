#pragma once
#include <mutex>
#include <string_view>

#include "logging/LineSink.hpp"

namespace mg::logging {

// Writes each message as one line to standard output, straight to its
// descriptor. A line that cannot be written is reported once on standard
// error for each stretch of failures; every line is tried, so the console
// comes back as soon as writes succeed again.
class ConsoleSink : public LineSink {
 public:
  void writeLine(const Message& m, std::string_view line) override;

 private:
  void reportFailure_(int error) noexcept;

  std::mutex mutex_;      // one line is one unit
  bool failing_ = false;  // a write failed and was reported; none succeeded since
};

}  // namespace mg::logging
