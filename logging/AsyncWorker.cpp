#include "logging/AsyncWorker.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "logging/BatchSink.hpp"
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

bool sameSink(const std::weak_ptr<Sink>& a, const std::shared_ptr<Sink>& b) noexcept {
  return !a.owner_before(b) && !b.owner_before(a);
}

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

void AsyncWorker::submit(Item&& item) {
  if (g_aloneAtExit.load(std::memory_order_acquire)) {
    // The worker's mutex may have been held by its vanished thread.
    if (AsyncWorker* worker = g_processWorker.load(std::memory_order_acquire)) {
      worker->writeOnCallerThread_(item);
      return;
    }
    std::vector<std::weak_ptr<Sink>> failing;  // no process-wide record to share
    CallerWriteLock lock;
    writeContained_(item, &failing);
    return;
  }
  instance().enqueue(std::move(item));
}

bool AsyncWorker::aloneAtExit() noexcept { return g_aloneAtExit.load(std::memory_order_acquire); }

bool AsyncWorker::flushProcessWide(std::chrono::milliseconds timeout) {
  if (aloneAtExit()) return true;
  AsyncWorker* worker = g_processWorker.load(std::memory_order_acquire);
  return worker == nullptr || worker->flush(timeout);
}

void AsyncWorker::enqueue(Item&& item) {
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
      Item late = std::move(item);
      writeOnCallerThread_(late);
      return;
    }
  }
  // The worker's own records (a sink that logs) are queued whatever the
  // state: it writes them itself before it ends.
  queue_.push_back(std::move(item));
  ++enqueued_;
  // Only a sleeping worker needs waking; notified under the lock, so the
  // condition variable is never touched after the worker could be gone.
  if (workerAsleep_) wake_.notify_one();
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
  std::vector<Item>& batch = batch_;
  std::unique_lock lock(mutex_);
  workerId_ = std::this_thread::get_id();
  for (;;) {
    while (queue_.empty() && !stopRequested_) {
      workerAsleep_ = true;
      wake_.wait(lock);
      workerAsleep_ = false;
    }
    if (queue_.empty()) break;  // stop requested and everything before it written
    // The whole queue in one go: one lock per batch, and the two vectors
    // keep their capacity, so steady logging allocates nothing here.
    batchNext_ = 0;
    batch.swap(queue_);
    if (roomWaiters_ > 0) room_.notify_all();
    lock.unlock();
    const std::size_t taken = batch.size();
    writeBatch_(batch);
    batch.clear();  // drops the sink references and strings outside the lock
    lock.lock();
    written_ += taken;
    if (progressWaiters_ > 0) progress_.notify_all();
  }
  drained_ = true;
  if (progressWaiters_ > 0) progress_.notify_all();
}

void AsyncWorker::writeBatch_(std::vector<Item>& batch) noexcept {
  // Consecutive records of one sink that takes batches go to it at once, so
  // a file gets one write for them rather than one per line.
  for (batchNext_ = 0; batchNext_ < batch.size();) {
    Item& item = batch[batchNext_];
    auto* batching = dynamic_cast<BatchSink*>(item.sink.get());
    std::size_t end = batchNext_ + 1;
    if (batching != nullptr) {
      while (end < batch.size() && batch[end].sink == item.sink) ++end;
    }
    if (end - batchNext_ == 1 || !gatherRun_(batch, end)) {
      for (; batchNext_ < end; ++batchNext_) writeContained_(batch[batchNext_], &failing_);
      continue;
    }
    contain_(item.sink, &failing_, [&] { batching->writeBatch(runMessages_, lineBatch_); });
    batchNext_ = end;
  }
}

bool AsyncWorker::gatherRun_(const std::vector<Item>& batch, std::size_t end) noexcept {
  runMessages_.clear();
  try {
    // Keeps its capacity: steady logging allocates nothing here.
    for (std::size_t i = batchNext_; i < end; ++i) runMessages_.push_back(&batch[i].message);
  } catch (...) {
    return false;  // out of memory: one record at a time instead
  }
  return true;
}

// At process exit Windows ends every other thread before it unloads the DLLs,
// so the worker may have vanished in the middle of a batch. Nothing else runs
// now: the rest of the batch and the queue are written here, without taking
// the worker's mutex (the vanished thread may hold it) and without waiting
// for the thread. The run of records being written when the thread ended is
// written again, so some of its lines may appear twice, the first time
// perhaps cut short.
void AsyncWorker::writeAloneAtExit_() noexcept {
  g_aloneAtExit.store(true, std::memory_order_release);
  thread_.detach();
  stopRequested_ = true;
  std::vector<Item> left;
  try {
    left.reserve(batch_.size() + queue_.size());
    for (std::size_t i = batchNext_; i < batch_.size(); ++i) left.push_back(std::move(batch_[i]));
    for (Item& item : queue_) left.push_back(std::move(item));
  } catch (...) {
    // Out of memory at exit: write what was gathered.
  }
  batch_.clear();
  queue_.clear();
  {
    CallerWriteLock writing;
    for (Item& item : left) writeContained_(item, &failing_);
  }
  drained_ = true;
}

void AsyncWorker::writeLeftovers_() noexcept {
  std::vector<Item> left;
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

void AsyncWorker::writeContained_(Item& item, std::vector<std::weak_ptr<Sink>>* failing) noexcept {
  if (!item.sink) return;
  contain_(item.sink, failing, [&] { item.sink->write(item.message); });
}

template <typename Write>
void AsyncWorker::contain_(const std::shared_ptr<Sink>& sink, std::vector<std::weak_ptr<Sink>>* failing,
                           Write&& write) noexcept {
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

void AsyncWorker::forgetFailure_(const std::shared_ptr<Sink>& sink,
                                 std::vector<std::weak_ptr<Sink>>* failing) noexcept {
  if (!failing->empty()) {
    std::erase_if(*failing, [&](const std::weak_ptr<Sink>& w) { return w.expired() || sameSink(w, sink); });
  }
}

void AsyncWorker::noteFailure_(const std::shared_ptr<Sink>& sink,
                               std::vector<std::weak_ptr<Sink>>* failing, const char* what) noexcept {
  // A failing sink is reported once and again only after a write to it has
  // succeeded in between, so a log file that stays unopenable does not flood
  // the standard error stream.
  for (const auto& w : *failing) {
    if (sameSink(w, sink)) return;
  }
  try {
    failing->push_back(sink);
  } catch (...) {
    // Not remembered: this sink's next failure is reported again.
  }
  reportSinkFailure(what);
}

void AsyncWorker::writeOnCallerThread_(Item& item) noexcept {
  // The worker thread has finished with failing_ by now (the queue is
  // drained), and callers take turns, so they share its record of failures.
  CallerWriteLock lock;
  writeContained_(item, &failing_);
}

}  // namespace mg::logging
