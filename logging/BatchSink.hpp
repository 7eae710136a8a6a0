#pragma once
#include <cstddef>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "marrowgate/logging/Message.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// Log lines one after another in one piece of text, so a sink can hand many
// of them to the system in one write.
struct Lines {
  struct Line {
    const Message* message;
    std::size_t end;  // offset just past the line's line feed in text
  };
  std::string_view text;
  std::span<const Line> lines;

  std::size_t beginOf(std::size_t i) const noexcept { return i == 0 ? 0 : lines[i - 1].end; }
};

// Builds the Lines of a run of messages. Owned by the writer (the log worker
// keeps one for good), so steady logging allocates nothing.
class LineBatch {
 public:
  // Empties the batch, then builds the line of each message.
  Lines build(std::span<const Message* const> messages);

 private:
  std::string text_;
  std::vector<Lines::Line> lines_;
};

// Thrown by a batch sink that failed after it had written some of the lines:
// the sink worked in between, so the failure is news.
class PartlyWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A sink that takes consecutive messages of the worker's batch at once.
class BatchSink : public Sink {
 public:
  // `scratch` is the caller's buffer to build lines in; its content on entry
  // is of no meaning.
  virtual void writeBatch(std::span<const Message* const> messages, LineBatch& scratch) = 0;
};

}  // namespace mg::logging
