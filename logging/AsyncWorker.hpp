#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "logging/BatchInProgress.hpp"
#include "logging/LineBatch.hpp"
#include "logging/LineSink.hpp"
#include "logging/LogRecord.hpp"
#include "logging/SinkFailures.hpp"
#include "marrowgate/logging/Message.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// The background thread that writes log records to their sinks, in the order
// they were enqueued.
//
// Stopping writes out what was queued up to that moment and ends the thread;
// a record that arrives later is written on its caller's thread (after the
// queue has been written out, one caller at a time), so nothing is lost and a
// mod thread that never stops logging cannot hold the game's exit.
class AsyncWorker {
 public:
  // A record with a reference to its sink, for a worker of one's own.
  struct Item {
    std::shared_ptr<Sink> sink;  // empty: the record is dropped
    Message message;
  };
  // A record of a logger, whose sink outlives the records it queued (see
  // LoggerInternal): prefix and text are copied into the queue's storage.
  struct Text {
    Sink* sink;
    LineSink* lineSink;  // `sink` when it writes standard lines, else null
    TimePoint time;
    Level level;
    std::string_view prefix;
    std::string_view text;
  };

  // Bytes of records waiting for the worker at most (their queue slots and
  // texts); a caller whose record does not fit waits for room (never the
  // worker thread, never after the stop), so a mod that logs faster than the
  // disk slows down instead of eating memory. A record larger than this is
  // queued alone. The batch the worker is writing comes on top of it.
  static constexpr std::size_t kMaxQueuedBytes = std::size_t{16} << 20;

  AsyncWorker();
  // Only after every enqueue call on it has returned.
  ~AsyncWorker();
  AsyncWorker(const AsyncWorker&) = delete;
  AsyncWorker& operator=(const AsyncWorker&) = delete;

  // The process-wide worker, created on first use. It is never destroyed, so
  // a thread that logs while the process exits always finds a valid object;
  // an exit-time guard stops it.
  static AsyncWorker& instance();

  // Hands a logger's record to the process-wide worker.
  static void submitText(const Text& text);
  // A logger's record that arrived as a message (mods built before the log
  // call passed text): its strings are moved, not copied, when long.
  static void submitMessage(Sink* sink, LineSink* lineSink, Message&& message);

  // Waits until every record logged before the call has been written by its
  // sink. True at once when nothing was ever logged; false on timeout.
  static bool flushProcessWide(std::chrono::milliseconds timeout);

  void enqueue(Item&& item);

  // Waits until every record enqueued before the call has been written.
  // False on timeout, and at once when called from the worker thread.
  bool flush(std::chrono::milliseconds timeout);

  // True while a caller waits for room in the queue (for tests).
  bool callerWaitsForRoom();

  // Asks the thread to write out what is queued now and end.
  void requestStop() noexcept;
  // requestStop, then waits until that has happened.
  void stop() noexcept;

 private:
  struct ProcessWide {};
  explicit AsyncWorker(ProcessWide);

  // Queues the record `fill` writes into a fresh slot; `fill` may throw.
  template <typename Fill>
  void enqueue_(Fill&& fill);
  template <typename Fill>
  static void submit_(Fill&& fill);

  void run() noexcept;
  void writeBatch_(std::vector<LogRecord>& batch) noexcept;
  // Hands records [first, end) of one line sink to it at once; false when
  // their lines could not be built (out of memory).
  bool writeRun_(std::vector<LogRecord>& batch, std::size_t first, std::size_t end) noexcept;
  // True when a record of `bytes` fits in the queue now.
  bool roomFor_(std::size_t bytes) const noexcept {
    return queuedBytes_ == 0 || queuedBytes_ + bytes <= kMaxQueuedBytes;
  }
  static void writeContained_(LogRecord& record, SinkFailures& failures) noexcept;

  // The exit paths (AsyncWorkerExit.cpp).
  //
  // Writes what the thread left in the queue if it ended without doing so
  // (on Windows the process's other threads are gone when DLLs are unloaded).
  void writeLeftovers_() noexcept;
  // Writes the rest of the batch and the queue on the exiting thread after a
  // Windows exit ended the worker's thread.
  void writeAloneAtExit_() noexcept;
  // A record that arrived after the queue was written out at the stop.
  void writeOnCallerThread_(LogRecord& record) noexcept;
  // A record that arrived after a Windows exit ended the worker's thread.
  static void writeAfterThreadEnded_(LogRecord& record) noexcept;

  // Set once the process-wide worker exists, so that a flush before the
  // first log record does not create a thread just to find nothing to wait for.
  static inline constinit std::atomic<AsyncWorker*> g_processWorker{nullptr};

  std::mutex mutex_;
  std::condition_variable wake_;      // the worker: records arrived or stop requested
  std::condition_variable room_;      // callers: the worker took the queue
  std::condition_variable progress_;  // flush and late callers: records written, or drained
  std::vector<LogRecord> queue_;      // guarded by mutex_; swapped out whole by the worker
  std::size_t queuedBytes_ = 0;       // what the queue holds, by queuedBytesOf
  std::uint64_t enqueued_ = 0;        // records accepted into the queue
  std::uint64_t written_ = 0;         // records taken out and handed to their sinks
  int roomWaiters_ = 0;
  int progressWaiters_ = 0;
  bool workerAsleep_ = false;
  bool stopRequested_ = false;
  bool drained_ = false;  // the queue has been written out after the stop
  // Sinks whose last write failed and was reported: used by the worker
  // thread, then (after the queue was written out at the stop) by callers
  // writing their own records.
  SinkFailures failures_;
  BatchInProgress batch_;  // worker thread only, but for a Windows exit
  LineBatch lineBatch_;    // the lines of a run; keeps its capacity
  std::thread::id workerId_;
  std::thread thread_;
};

}  // namespace mg::logging
