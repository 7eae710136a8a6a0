// The log worker's exit paths: what is left when its thread ended, and
// records that arrive after the stop, written on their callers' threads.
#include <atomic>
#include <utility>

#include "logging/AsyncWorker.hpp"

namespace mg::logging {

namespace {

// Serialises records written on callers' threads: sinks are not thread-safe.
// Never destroyed, like the process-wide worker itself.
constinit std::atomic_flag g_callerWriteBusy{};

class CallerWriteLock {
 public:
  CallerWriteLock() noexcept {
    while (g_callerWriteBusy.test_and_set(std::memory_order_acquire)) {
      g_callerWriteBusy.wait(true, std::memory_order_relaxed);
    }
  }
  ~CallerWriteLock() {
    g_callerWriteBusy.clear(std::memory_order_release);
    g_callerWriteBusy.notify_one();
  }
  CallerWriteLock(const CallerWriteLock&) = delete;
  CallerWriteLock& operator=(const CallerWriteLock&) = delete;
};

}  // namespace

// At process exit Windows ends every other thread before it unloads the DLLs,
// so the worker may have vanished in the middle of a batch. Nothing else runs
// now: the rest of the batch and the queue are written here, without taking
// the worker's mutex (the vanished thread may hold it) and without waiting
// for the thread. A run of lines the thread was writing is finished from
// its progress (a file from its size, so no line is written twice; the
// console may show one write of lines twice); a record of a plain sink that
// was being written is written again.
void AsyncWorker::writeAloneAtExit_() noexcept {
  LineSink::writeAloneFromNowOn();
  thread_.detach();
  stopRequested_ = true;
  CallerWriteLock writing;
  std::vector<LogRecord>& records = batch_.records;
  std::size_t next = batch_.next.load(std::memory_order_acquire);
  if (LineSink* sink = batch_.runSink.load(std::memory_order_acquire)) {
    failures_.contain(sink, [&] { sink->finishVanishedRun(batch_.runLines, batch_.runProgress); });
    if (batch_.runEnd > next) next = batch_.runEnd;
  }
  for (std::size_t i = next; i < records.size(); ++i) writeContained_(records[i], failures_);
  for (LogRecord& record : queue_) writeContained_(record, failures_);
  batch_.next.store(records.size(), std::memory_order_release);
  queue_.clear();
  queuedBytes_ = 0;
  drained_ = true;
}

void AsyncWorker::writeLeftovers_() noexcept {
  std::vector<LogRecord> left;
  {
    std::lock_guard lock(mutex_);
    if (drained_) return;
    left.swap(queue_);
    queuedBytes_ = 0;
  }
  // Late callers wait for drained_, so these still go first.
  {
    CallerWriteLock writing;
    writeBatch_(left);
  }
  std::lock_guard lock(mutex_);
  written_ += left.size();
  drained_ = true;
  if (progressWaiters_ > 0) progress_.notify_all();
}

void AsyncWorker::writeOnCallerThread_(LogRecord& record) noexcept {
  // The worker thread has finished with failures_ by now (the queue is
  // drained), and callers take turns, so they share its record of failures.
  CallerWriteLock lock;
  writeContained_(record, failures_);
}

void AsyncWorker::writeAfterThreadEnded_(LogRecord& record) noexcept {
  if (AsyncWorker* worker = g_processWorker.load(std::memory_order_acquire)) {
    worker->writeOnCallerThread_(record);
    return;
  }
  SinkFailures failures;  // no process-wide record to share
  CallerWriteLock lock;
  writeContained_(record, failures);
}

}  // namespace mg::logging
