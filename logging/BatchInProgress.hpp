#pragma once
#include <atomic>
#include <cstddef>
#include <vector>

#include "logging/LineSink.hpp"
#include "logging/Lines.hpp"
#include "logging/LogRecord.hpp"
#include "logging/RunProgress.hpp"

namespace mg::logging {

// The records the log worker has taken out of its queue and is writing, and
// how far it got: written by the worker thread only, and read by the thread
// that finishes the batch when a Windows process exit ended the worker in
// the middle of it. Stores are ordered for that case: a run of one line
// sink's records [next, runEnd) is being written while runSink is set, with
// runLines and runProgress telling how far it got.
struct BatchInProgress {
  std::vector<LogRecord> records;
  std::atomic<std::size_t> next{0};  // the first record not yet handed to its sink
  std::atomic<LineSink*> runSink{nullptr};
  std::size_t runEnd = 0;
  Lines runLines;
  RunProgress runProgress;
};

}  // namespace mg::logging
