#pragma once
#include <cstddef>
#include <mutex>

#include "logging/LineSink.hpp"
#include "logging/SinkFailures.hpp"

namespace mg::logging {

// Writes log lines to standard output, straight to its descriptor: as many
// whole lines per write as fit in kAtomicWrite bytes, so on a pipe no other
// writer's output (the game's own) can land inside one of them. A line
// longer than that goes alone, in as many writes as it takes.
//
// A line that cannot be written is reported once on standard error for each
// stretch of failures; every write is tried, so the console comes back as
// soon as writes succeed again.
class ConsoleSink : public LineSink {
 public:
  // Writes up to this size are never interleaved with others on a pipe
  // (POSIX guarantees at least 512; Linux, the BSDs and macOS 4,096).
  static constexpr std::size_t kAtomicWrite = 4096;

  void writeLines(const Lines& lines, RunProgress& progress) override;
  // A console cannot tell how much of a write arrived: the write that was
  // under way is made again, so up to kAtomicWrite bytes may show twice.
  // (The default does exactly that.)

  // The index just past the last line of the write that starts with line
  // `first`: the most lines whose text fits in kAtomicWrite bytes, at least one.
  static std::size_t endOfWrite(const Lines& lines, std::size_t first) noexcept;

 private:
  std::mutex mutex_;  // one write is one unit
  SinkFailures failures_;
};

}  // namespace mg::logging
