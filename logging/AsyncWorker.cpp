#include "logging/AsyncWorker.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "platform/ThreadEnd.hpp"

namespace mg::logging {

namespace {

// Set once the process-wide worker exists, so that a flush before the first
// log record does not create a thread just to find nothing to wait for.
constinit std::atomic<AsyncWorker*> g_processWorker{nullptr};

// Set when a Windows process exit ended the worker's thread before the
// library's destructors ran (see writeAloneAtExit_).
constinit std::atomic<bool> g_aloneAtExit{false};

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

// Stops the process-wide worker when the library's static objects are
// destroyed; the worker object itself stays valid for late records.
struct StopAtExit {
  AsyncWorker& worker;
  ~StopAtExit() { worker.stop(); }
};

void reportSinkFailure(const char* what) noexcept {
  std::fprintf(stderr,
               "[Marrowgate] log sink failed: %s (further failures of this sink are not reported "
               "until it writes again)\n",
               what);
  std::fflush(stderr);
}

}  // namespace

AsyncWorker::AsyncWorker() : thread_([this] { run(); }) {}

AsyncWorker::AsyncWorker(ProcessWide) : AsyncWorker() {}

AsyncWorker::~AsyncWorker() { stop(); }

AsyncWorker& AsyncWorker::instance() {
  // Deliberately never deleted: see the header.
  static AsyncWorker* const worker = [] {
    auto* created = new AsyncWorker(ProcessWide{});
    g_processWorker.store(created, std::memory_order_release);
    return created;
  }();
  static StopAtExit stopAtExit{*worker};
  return *worker;
}

template <typename Fill>
void AsyncWorker::submit_(Fill&& fill) {
  if (g_aloneAtExit.load(std::memory_order_acquire)) {
    // The worker's mutex may have been held by its vanished thread.
    LogRecord record;
    fill(record);
    if (AsyncWorker* worker = g_processWorker.load(std::memory_order_acquire)) {
      worker->writeOnCallerThread_(record);
      return;
    }
    Failing failing;  // no process-wide record to share
    CallerWriteLock lock;
    writeContained_(record, &failing);
    return;
  }
  instance().enqueue_(std::forward<Fill>(fill));
}

namespace {

// Fills a queue slot.
struct FromItem {
  AsyncWorker::Item& item;
  void operator()(LogRecord& r) const {
    r.sink = item.sink.get();
    r.lineSink = dynamic_cast<LineSink*>(r.sink);
    r.assign(std::move(item.message));
    r.owner = std::move(item.sink);
  }
};
struct FromText {
  const AsyncWorker::Text& text;
  void operator()(LogRecord& r) const {
    r.sink = text.sink;
    r.lineSink = text.lineSink;
    r.time = text.time;
    r.level = text.level;
    r.assign(text.prefix, text.text);
  }
};
struct FromMessage {
  Sink* sink;
  LineSink* lineSink;
  Message& message;
  void operator()(LogRecord& r) const {
    r.sink = sink;
    r.lineSink = lineSink;
    r.assign(std::move(message));
  }
};

}  // namespace

void AsyncWorker::submitText(const Text& text) { submit_(FromText{text}); }

void AsyncWorker::submitMessage(Sink* sink, LineSink* lineSink, Message&& message) {
  submit_(FromMessage{sink, lineSink, message});
}

bool AsyncWorker::aloneAtExit() noexcept { return g_aloneAtExit.load(std::memory_order_acquire); }

bool AsyncWorker::flushProcessWide(std::chrono::milliseconds timeout) {
  if (aloneAtExit()) return true;
  AsyncWorker* worker = g_processWorker.load(std::memory_order_acquire);
  if (worker == nullptr) return true;
  if (platform::threadHasEnded(worker->thread_)) {
    // A Windows exit ended the thread before the exit-time stop ran: waiting
    // for it would never end. This thread writes what is left instead.
    worker->stop();
    return true;
  }
  return worker->flush(timeout);
}

void AsyncWorker::enqueue(Item&& item) { enqueue_(FromItem{item}); }

template <typename Fill>
void AsyncWorker::enqueue_(Fill&& fill) {
  std::unique_lock lock(mutex_);
  const bool fromWorker = std::this_thread::get_id() == workerId_;
  if (!fromWorker) {
    if (queue_.size() >= kCapacity && !stopRequested_) {
      ++roomWaiters_;
      room_.wait(lock, [this] { return queue_.size() < kCapacity || stopRequested_; });
      --roomWaiters_;
    }
    if (stopRequested_) {
      // Everything queued before the stop goes first, so each thread's
      // records keep their order; then this one is written right here.
      ++progressWaiters_;
      progress_.wait(lock, [this] { return drained_; });
      --progressWaiters_;
      lock.unlock();
      LogRecord late;
      fill(late);
      writeOnCallerThread_(late);
      return;
    }
  }
  // The worker's own records (a sink that logs) are queued whatever the
  // state: it writes them itself before it ends. The slot reuses the
  // queue's storage, so a short record allocates nothing.
  LogRecord& slot = queue_.emplace_back();
  try {
    fill(slot);
  } catch (...) {
    queue_.pop_back();
    throw;
  }
  ++enqueued_;
  // Only a sleeping worker needs waking, and only once: later callers see it
  // awake. Notified after the lock is released, or a worker on this core
  // would wake only to wait for the lock again, two thread switches per
  // record. (The process-wide worker is never destroyed; any other one only
  // after every enqueue call on it has returned.)
  const bool wake = workerAsleep_;
  workerAsleep_ = false;
  lock.unlock();
  if (wake) wake_.notify_one();
}

bool AsyncWorker::flush(std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  if (std::this_thread::get_id() == workerId_) return false;
  const std::uint64_t target = enqueued_;
  ++progressWaiters_;
  const bool done = progress_.wait_for(lock, timeout, [&] { return written_ >= target || drained_; });
  --progressWaiters_;
  return done;
}

void AsyncWorker::requestStop() noexcept {
  std::lock_guard lock(mutex_);
  stopRequested_ = true;
  wake_.notify_one();
  if (roomWaiters_ > 0) room_.notify_all();
}

void AsyncWorker::stop() noexcept {
  // Written out already by the exiting thread; the vanished thread may hold
  // the mutex, so it is not taken again.
  if (this == g_processWorker.load(std::memory_order_acquire) && aloneAtExit()) return;
  if (platform::threadHasEnded(thread_)) {
    writeAloneAtExit_();
    return;
  }
  requestStop();
  if (thread_.joinable()) {
    if (thread_.get_id() == std::this_thread::get_id()) {
      thread_.detach();  // a sink stopping its own worker; the loop ends on its own
      return;
    }
    thread_.join();
  }
  writeLeftovers_();
}

void AsyncWorker::run() noexcept {
  std::vector<LogRecord>& batch = batch_;
  std::unique_lock lock(mutex_);
  workerId_ = std::this_thread::get_id();
  for (;;) {
    bool yielded = false;
    while (queue_.empty() && !stopRequested_) {
      if (!yielded) {
        // Once before sleeping: a caller on this core gets to add more
        // records, written in one batch, instead of waking this thread for
        // each; on a core of its own this returns at once.
        yielded = true;
        lock.unlock();
        std::this_thread::yield();
        lock.lock();
        continue;
      }
      workerAsleep_ = true;
      wake_.wait(lock);
      workerAsleep_ = false;
    }
    if (queue_.empty()) break;  // stop requested and everything before it written
    // The whole queue in one go: one lock per batch, and the two vectors
    // keep their capacity, so steady logging allocates nothing here.
    batchNext_.store(0, std::memory_order_release);
    batch.swap(queue_);
    if (roomWaiters_ > 0) room_.notify_all();
    lock.unlock();
    const std::size_t taken = batch.size();
    writeBatch_(batch);
    batch.clear();  // frees long texts outside the lock
    lock.lock();
    written_ += taken;
    if (progressWaiters_ > 0) progress_.notify_all();
  }
  drained_ = true;
  if (progressWaiters_ > 0) progress_.notify_all();
}

void AsyncWorker::writeBatch_(std::vector<LogRecord>& batch) noexcept {
  // Consecutive records of one line sink go to it at once, so a file gets
  // one write for them rather than one per line.
  for (std::size_t next = 0; next < batch.size();) {
    const LogRecord& first = batch[next];
    std::size_t end = next + 1;
    if (first.lineSink != nullptr) {
      while (end < batch.size() && batch[end].sink == first.sink) ++end;
      if (writeRun_(batch, next, end)) {
        next = end;
        continue;
      }
    }
    // A plain sink, or no memory for the lines: one record at a time.
    for (; next < end; ++next) {
      writeContained_(batch[next], &failing_);
      batchNext_.store(next + 1, std::memory_order_release);
    }
  }
}

bool AsyncWorker::writeRun_(std::vector<LogRecord>& batch, std::size_t first, std::size_t end) noexcept {
  Lines lines;
  try {
    lines = lineBatch_.build(std::span(batch).subspan(first, end - first));
  } catch (...) {
    return false;
  }
  LineSink* sink = batch[first].lineSink;
  runProgress_ = RunProgress{};
  runLines_ = lines;
  runEnd_ = end;
  runSink_.store(sink, std::memory_order_release);
  contain_(sink, &failing_, [&] { sink->writeLines(lines, runProgress_); });
  // In this order: a vanished thread leaves either the run set (finished
  // from its progress) or the next record to write, never a run done twice.
  batchNext_.store(end, std::memory_order_release);
  runSink_.store(nullptr, std::memory_order_release);
  return true;
}

// At process exit Windows ends every other thread before it unloads the DLLs,
// so the worker may have vanished in the middle of a batch. Nothing else runs
// now: the rest of the batch and the queue are written here, without taking
// the worker's mutex (the vanished thread may hold it) and without waiting
// for the thread. A run of lines the thread was writing is finished from
// its progress (a file from its size, so no line is written twice; the
// console may show one write of lines twice); a record of a plain sink that
// was being written is written again.
void AsyncWorker::writeAloneAtExit_() noexcept {
  g_aloneAtExit.store(true, std::memory_order_release);
  thread_.detach();
  stopRequested_ = true;
  CallerWriteLock writing;
  std::size_t next = batchNext_.load(std::memory_order_acquire);
  if (LineSink* sink = runSink_.load(std::memory_order_acquire)) {
    contain_(sink, &failing_, [&] { sink->finishVanishedRun(runLines_, runProgress_); });
    if (runEnd_ > next) next = runEnd_;
  }
  for (std::size_t i = next; i < batch_.size(); ++i) writeContained_(batch_[i], &failing_);
  for (LogRecord& record : queue_) writeContained_(record, &failing_);
  batchNext_.store(batch_.size(), std::memory_order_release);
  queue_.clear();
  drained_ = true;
}

void AsyncWorker::writeLeftovers_() noexcept {
  std::vector<LogRecord> left;
  {
    std::lock_guard lock(mutex_);
    if (drained_) return;
    left.swap(queue_);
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

void AsyncWorker::writeContained_(LogRecord& record, Failing* failing) noexcept {
  if (record.sink == nullptr) return;
  if (record.lineSink != nullptr) {
    contain_(record.sink, failing, [&] {
      LogLineBuffer line;
      appendLogLine(line, record.time, record.prefix(), record.level, record.text());
      record.lineSink->writeLine(record.time, line.view());
    });
    return;
  }
  contain_(record.sink, failing, [&] { record.sink->write(record.toMessage()); });
}

template <typename Write>
void AsyncWorker::contain_(const Sink* sink, Failing* failing, Write&& write) noexcept {
  try {
    write();
  } catch (const PartlyWritten& e) {
    forgetFailure_(sink, failing);
    noteFailure_(sink, failing, e.what());
    return;
  } catch (const std::exception& e) {
    noteFailure_(sink, failing, e.what());
    return;
  } catch (...) {
    noteFailure_(sink, failing, "unknown exception");
    return;
  }
  forgetFailure_(sink, failing);
}

void AsyncWorker::forgetFailure_(const Sink* sink, Failing* failing) noexcept {
  if (!failing->empty()) std::erase(*failing, sink);
}

void AsyncWorker::noteFailure_(const Sink* sink, Failing* failing, const char* what) noexcept {
  // A failing sink is reported once and again only after a write to it has
  // succeeded in between, so a log file that stays unopenable does not flood
  // the standard error stream.
  for (const Sink* s : *failing) {
    if (s == sink) return;
  }
  try {
    failing->push_back(sink);
  } catch (...) {
    // Not remembered: this sink's next failure is reported again.
  }
  reportSinkFailure(what);
}

void AsyncWorker::writeOnCallerThread_(LogRecord& record) noexcept {
  // The worker thread has finished with failing_ by now (the queue is
  // drained), and callers take turns, so they share its record of failures.
  CallerWriteLock lock;
  writeContained_(record, &failing_);
}

}  // namespace mg::logging
