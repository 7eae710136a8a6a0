#include "logging/CombinedSink.hpp"

#include <string_view>
#include <utility>

namespace mg::logging {

CombinedSink::CombinedSink(std::shared_ptr<Sink> console, std::shared_ptr<Sink> file)
    : console_(std::move(console)),
      file_(std::move(file)),
      consoleLines_(dynamic_cast<LineSink*>(console_.get())),
      fileLines_(dynamic_cast<LineSink*>(file_.get())) {}

void CombinedSink::write(const Message& m) {
  if (consoleLines_ == nullptr || fileLines_ == nullptr) {
    console_->write(m);
    file_->write(m);
    return;
  }
  LogLineBuffer buffer;
  const std::string_view line = formatLogLine(m, buffer);
  consoleLines_->writeLine(m, line);
  fileLines_->writeLine(m, line);
}

void CombinedSink::writeBatch(std::span<const Message* const> messages, LineBatch& scratch) {
  if (consoleLines_ == nullptr || fileLines_ == nullptr) {
    for (const Message* m : messages) write(*m);
    return;
  }
  const Lines lines = scratch.build(messages);
  consoleLines_->writeLines(lines);
  fileLines_->writeLines(lines);
}

}  // namespace mg::logging
