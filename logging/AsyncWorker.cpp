#include "logging/AsyncWorker.hpp"

#include <atomic>
#include <cstdio>
#include <exception>
#include <utility>

#include "marrowgate/format.hpp"

namespace mg::logging {

namespace {

// Never destroyed, so still readable by code that logs after the process-wide
// worker was destroyed (for example a mod's destructor at exit).
constinit std::atomic<bool> g_processWorkerGone{false};

// Serialises records written on callers' threads: sinks are not thread-safe.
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

AsyncWorker::AsyncWorker() : thread_([this](std::stop_token st) { run(std::move(st)); }) {}

AsyncWorker::AsyncWorker(ProcessWide)
    : processWide_(true), thread_([this](std::stop_token st) { run(std::move(st)); }) {}

AsyncWorker::~AsyncWorker() {
  stop();
  if (processWide_) g_processWorkerGone.store(true, std::memory_order_release);
}

AsyncWorker& AsyncWorker::instance() {
  static AsyncWorker w{ProcessWide{}};
  return w;
}

void AsyncWorker::submit(Item&& item) {
  // Covers records logged at exit after the worker's destruction. Loggers on
  // other threads must be idle by then: a record racing with the destruction
  // itself cannot be made safe here.
  if (g_processWorkerGone.load(std::memory_order_acquire)) {
    writeOnCallerThread_(item);
    return;
  }
  instance().enqueue(std::move(item));
}

void AsyncWorker::enqueue(Item&& item) {
  {
    std::unique_lock lock(mutex_);
    if (drained_) {
      // The thread has written its last record; keep this one rather than
      // leaving it in a queue nobody reads.
      lock.unlock();
      Item late = std::move(item);
      writeOnCallerThread_(late);
      return;
    }
    queue_.push_back(std::move(item));
  }
  cv_.notify_one();
}

void AsyncWorker::requestStop() noexcept {
  thread_.request_stop();
  cv_.notify_all();
}

void AsyncWorker::stop() {
  requestStop();
  if (thread_.joinable()) thread_.join();
}

void AsyncWorker::run(std::stop_token st) {
  while (!st.stop_requested()) {
    Item item;
    {
      std::unique_lock lock(mutex_);
      cv_.wait(lock, st, [this] { return !queue_.empty(); });
      if (st.stop_requested()) break;
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    writeContained_(item, &failing_);
  }
  for (;;) {
    Item item;
    {
      std::lock_guard lock(mutex_);
      if (queue_.empty()) {
        drained_ = true;
        return;
      }
      item = std::move(queue_.front());
      queue_.pop_front();
    }
    writeContained_(item, &failing_);
  }
}

void AsyncWorker::writeContained_(Item& item, std::vector<std::weak_ptr<Sink>>* failing) noexcept {
  if (!item.sink) return;
  try {
    item.sink->write(item.message);
  } catch (const std::exception& e) {
    noteFailure_(item.sink, failing, e.what());
    return;
  } catch (...) {
    noteFailure_(item.sink, failing, "unknown exception");
    return;
  }
  if (failing != nullptr && !failing->empty()) {
    std::erase_if(*failing, [&](const std::weak_ptr<Sink>& w) {
      return w.expired() || sameSink(w, item.sink);
    });
  }
}

void AsyncWorker::noteFailure_(const std::shared_ptr<Sink>& sink,
                               std::vector<std::weak_ptr<Sink>>* failing, const char* what) noexcept {
  // A failing sink is reported once and again only after a write to it has
  // succeeded in between, so a log file that stays unopenable does not flood
  // the standard error stream. Without a list (records written on a caller's
  // thread at exit) every failure is reported.
  if (failing != nullptr) {
    for (const auto& w : *failing) {
      if (sameSink(w, sink)) return;
    }
    try {
      failing->push_back(sink);
    } catch (...) {
      // Not remembered: this sink's next failure is reported again.
    }
  }
  reportSinkFailure(what);
}

void AsyncWorker::writeOnCallerThread_(Item& item) noexcept {
  CallerWriteLock lock;
  writeContained_(item, nullptr);
}

}  // namespace mg::logging
