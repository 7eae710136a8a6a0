#pragma once
#include <mutex>

#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// Writes each message as one line to standard output and flushes it.
class ConsoleSink : public Sink {
 public:
  void write(const Message& m) override;

 private:
  std::mutex mutex_;  // one line and its flush are one unit
};

}  // namespace mg::logging
