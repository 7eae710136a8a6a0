#pragma once
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <stop_token>
#include <thread>
#include <vector>

#include "marrowgate/logging/Message.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// The background thread that writes log records to their sinks, in the order
// they were enqueued. Stopping writes out everything still queued; a record
// that arrives after that is written on the caller's thread instead.
class AsyncWorker {
 public:
  struct Item {
    std::shared_ptr<Sink> sink;  // empty: the record is dropped
    Message message;
  };

  AsyncWorker();
  ~AsyncWorker();
  AsyncWorker(const AsyncWorker&) = delete;
  AsyncWorker& operator=(const AsyncWorker&) = delete;

  // The process-wide worker, created on first use and stopped at exit.
  static AsyncWorker& instance();

  // Hands a record to the process-wide worker. Once that worker has been
  // destroyed (static destruction at exit), the record is written on the
  // caller's thread instead of touching the destroyed object.
  static void submit(Item&& item);

  void enqueue(Item&& item);

  // Asks the thread to finish; it writes out the queue before it ends.
  void requestStop() noexcept;
  // requestStop, then waits until the queue has been written out.
  void stop();

 private:
  struct ProcessWide {};
  explicit AsyncWorker(ProcessWide);

  void run(std::stop_token st);

  // Writes one item and contains whatever its sink throws.
  static void writeContained_(Item& item, std::vector<std::weak_ptr<Sink>>* failing) noexcept;
  static void noteFailure_(const std::shared_ptr<Sink>& sink, std::vector<std::weak_ptr<Sink>>* failing,
                           const char* what) noexcept;
  static void writeOnCallerThread_(Item& item) noexcept;

  const bool processWide_ = false;
  std::mutex mutex_;
  std::condition_variable_any cv_;
  std::deque<Item> queue_;
  bool drained_ = false;  // the thread has ended; guarded by mutex_
  // Sinks whose last write failed and was reported; used by the worker
  // thread only, so a failing sink is reported once, not on every record.
  std::vector<std::weak_ptr<Sink>> failing_;
  std::jthread thread_;
};

}  // namespace mg::logging
