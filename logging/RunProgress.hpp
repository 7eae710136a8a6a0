#pragma once
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace mg::logging {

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

}  // namespace mg::logging
