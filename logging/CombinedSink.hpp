#pragma once
#include <memory>
#include <span>

#include "logging/BatchSink.hpp"
#include "logging/LineSink.hpp"

namespace mg::logging {

// Forwards every message to the console sink, then to the file sink. Parts
// that write the standard log line get the lines built once for both, a
// whole batch at a time.
class CombinedSink : public BatchSink {
 public:
  CombinedSink(std::shared_ptr<Sink> console, std::shared_ptr<Sink> file);
  void write(const Message& m) override;
  void writeBatch(std::span<const Message* const> messages, LineBatch& scratch) override;

  const std::shared_ptr<Sink>& filePart() const { return file_; }

 private:
  std::shared_ptr<Sink> console_;
  std::shared_ptr<Sink> file_;
  LineSink* consoleLines_;  // console_ as a LineSink, or null
  LineSink* fileLines_;     // file_ as a LineSink, or null
};

}  // namespace mg::logging
