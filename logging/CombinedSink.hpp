#pragma once
#include <memory>

#include "logging/LineSink.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// Forwards every message to the console sink, then to the file sink. Parts
// that write the standard log line get it built once for both.
class CombinedSink : public Sink {
 public:
  CombinedSink(std::shared_ptr<Sink> console, std::shared_ptr<Sink> file);
  void write(const Message& m) override;

  const std::shared_ptr<Sink>& filePart() const { return file_; }

 private:
  std::shared_ptr<Sink> console_;
  std::shared_ptr<Sink> file_;
  LineSink* consoleLines_;  // console_ as a LineSink, or null
  LineSink* fileLines_;     // file_ as a LineSink, or null
};

}  // namespace mg::logging
