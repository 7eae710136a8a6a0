#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "logging/LocalTime.hpp"
#include "logging/LogRecord.hpp"

namespace mg::logging {

// Log lines one after another in one piece of text, so a sink can hand many
// of them to the system in one write.
struct Lines {
  struct Line {
    TimePoint time;     // the record's time, which picks a file's date
    std::size_t begin;  // offsets of the line in text, its line feed included
    std::size_t end;
  };
  std::string_view text;
  std::span<const Line> lines;

  std::size_t size() const noexcept { return lines.size(); }
  // The text of lines [first, end).
  std::string_view textOf(std::size_t first, std::size_t end) const noexcept {
    return text.substr(lines[first].begin, lines[end - 1].end - lines[first].begin);
  }
  Lines from(std::size_t first) const noexcept { return Lines{text, lines.subspan(first)}; }
};

// Builds the Lines of a run of records. Owned by the writer (the log worker
// keeps one for good), so steady logging allocates nothing here.
class LineBatch {
 public:
  // Empties the batch, then builds the line of each record.
  Lines build(std::span<const LogRecord> records);

 private:
  std::string text_;
  std::vector<Lines::Line> lines_;
};

// How far a sink got with a run of lines. The writer owns it and empties it
// before each run; the sink moves it on around each system call. Should the
// writing thread vanish inside a run (a Windows process exit ends every
// other thread first), the exiting thread finishes the run from here
// without writing a line twice or losing one (see LineSink).
struct RunProgress {
  // Lines [0, linesDone) are with the operating system.
  std::size_t linesDone = 0;
  // When above linesDone: a write of lines [linesDone, writeEnd) is under way.
  std::size_t writeEnd = 0;
  // The file's size when that write started (file sinks).
  std::uint64_t sizeBefore = 0;
  // Which part of a combined sink is writing (0: the console, 1: the file).
  int part = 0;

  // Plain fields, ordered for the compiler: the thread that reads them
  // after a vanished writer sees every store made before the writer ended.
  void startWrite(std::size_t end, std::uint64_t size = 0) noexcept {
    sizeBefore = size;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    writeEnd = end;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  void wrote(std::size_t end) noexcept {
    std::atomic_signal_fence(std::memory_order_seq_cst);
    linesDone = end;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
  bool writeUnderWay() const noexcept { return writeEnd > linesDone; }
  // Starts over for the next part of a combined sink.
  void startPart(int next) noexcept {
    linesDone = 0;
    writeEnd = 0;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    part = next;
    std::atomic_signal_fence(std::memory_order_seq_cst);
  }
};

// Thrown by a sink that failed after it had written some of the lines: the
// sink worked in between, so the failure is news.
class PartlyWritten : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace mg::logging
