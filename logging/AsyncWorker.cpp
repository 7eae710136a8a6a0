#include "logging/AsyncWorker.hpp"

#include <atomic>
#include <exception>
#include <utility>

#include "platform/ThreadEnd.hpp"

namespace mg::logging {

namespace {

// Stops the process-wide worker when the library's static objects are
// destroyed; the worker object itself stays valid for late records.
// What the queue's and the batch's slots may keep between bursts.
constexpr std::size_t kKeptBytes = std::size_t{1} << 20;

struct StopAtExit {
  AsyncWorker& worker;
  ~StopAtExit() { worker.stop(); }
};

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
  if (LineSink::writingAlone()) {
    // The worker's mutex may have been held by its vanished thread.
    LogRecord record;
    fill(record);
    writeAfterThreadEnded_(record);
    return;
  }
  instance().enqueue_(std::forward<Fill>(fill));
}

namespace {

// Fills a queue slot.
struct FromItem {
  AsyncWorker::Item& item;
  std::size_t textBytes() const { return item.message.prefix.size() + item.message.text.size(); }
  void operator()(LogRecord& r) const {
    r.sink = item.sink.get();
    r.lineSink = dynamic_cast<LineSink*>(r.sink);
    r.assign(std::move(item.message));
    r.owner = std::move(item.sink);
  }
};
struct FromText {
  const AsyncWorker::Text& text;
  std::size_t textBytes() const { return text.prefix.size() + text.text.size(); }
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
  std::size_t textBytes() const { return message.prefix.size() + message.text.size(); }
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

bool AsyncWorker::flushProcessWide(std::chrono::milliseconds timeout) {
  if (LineSink::writingAlone()) return true;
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
  const std::size_t bytes = LogRecord::queuedBytesOf(fill.textBytes());
  std::unique_lock lock(mutex_);
  const bool fromWorker = std::this_thread::get_id() == workerId_;
  if (!fromWorker) {
    if (!roomFor_(bytes) && !stopRequested_) {
      ++roomWaiters_;
      room_.wait(lock, [&] { return roomFor_(bytes) || stopRequested_; });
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
  queuedBytes_ += bytes;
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

bool AsyncWorker::callerWaitsForRoom() {
  std::lock_guard lock(mutex_);
  return roomWaiters_ > 0;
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
  if (this == g_processWorker.load(std::memory_order_acquire) && LineSink::writingAlone()) return;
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
  std::vector<LogRecord>& batch = batch_.records;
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
    batch_.next.store(0, std::memory_order_release);
    batch.swap(queue_);
    queuedBytes_ = 0;
    if (roomWaiters_ > 0) room_.notify_all();
    lock.unlock();
    const std::size_t taken = batch.size();
    writeBatch_(batch);
    batch.clear();  // frees long texts outside the lock
    // After a burst the slots go back too (the queue and the batch swap
    // roles, so both shrink); a steady flow keeps them.
    if (batch.capacity() * sizeof(LogRecord) > kKeptBytes && taken < batch.capacity() / 4) {
      std::vector<LogRecord>().swap(batch);
    }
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
      // A run's lines are built in one piece of text: cut at about
      // kKeptBytes, so the text stays small whatever the batch holds.
      std::size_t runBytes = first.prefixSize + first.textSize;
      while (end < batch.size() && batch[end].sink == first.sink && runBytes < LineBatch::kKeptBytes) {
        runBytes += batch[end].prefixSize + batch[end].textSize;
        ++end;
      }
      if (writeRun_(batch, next, end)) {
        next = end;
        continue;
      }
    }
    // A plain sink, or no memory for the lines: one record at a time.
    for (; next < end; ++next) {
      writeContained_(batch[next], failures_);
      batch_.next.store(next + 1, std::memory_order_release);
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
  batch_.runProgress = RunProgress{};
  batch_.runLines = lines;
  batch_.runEnd = end;
  batch_.runSink.store(sink, std::memory_order_release);
  failures_.contain(sink, [&] { sink->writeLines(lines, batch_.runProgress); });
  // In this order: a vanished thread leaves either the run set (finished
  // from its progress) or the next record to write, never a run done twice.
  batch_.next.store(end, std::memory_order_release);
  batch_.runSink.store(nullptr, std::memory_order_release);
  return true;
}

void AsyncWorker::writeContained_(LogRecord& record, SinkFailures& failures) noexcept {
  if (record.sink == nullptr) return;
  if (record.lineSink != nullptr) {
    failures.contain(record.sink, [&] {
      LogLineBuffer line;
      appendLogLine(line, record.time, record.prefix(), record.level, record.text());
      record.lineSink->writeLine(record.time, line.view());
    });
    return;
  }
  failures.contain(record.sink, [&] { record.sink->write(record.toMessage()); });
}

}  // namespace mg::logging
