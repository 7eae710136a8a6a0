#include "logging/LoggerInternal.hpp"

#include <chrono>
#include <mutex>
#include <vector>

namespace mg::logging {

namespace {

// How long a destroyed logger waits for its queued records to be written.
constexpr std::chrono::seconds kDrainBound{10};

// Sinks whose records were still queued when their last logger went away.
// Never destroyed: the worker may write to them until the process ends.
void keepForGood(std::shared_ptr<Sink> sink) noexcept {
  static auto* const mutex = new std::mutex;
  static auto* const kept = new std::vector<std::shared_ptr<Sink>>;
  try {
    std::lock_guard lock(*mutex);
    kept->push_back(std::move(sink));
  } catch (...) {
    new std::shared_ptr<Sink>(std::move(sink));  // out of memory: leaked on purpose, still reachable
  }
}

}  // namespace

LoggerInternal::LoggerInternal(std::string name, std::shared_ptr<Sink> sink, Level level)
    : name_(std::move(name)),
      bracketedName_("[" + name_ + "]"),
      sink_(std::move(sink)),
      lineSink_(dynamic_cast<LineSink*>(sink_.get())),
      level_(level) {}

LoggerInternal::~LoggerInternal() {
  if (sink_ && !AsyncWorker::flushProcessWide(kDrainBound)) keepForGood(sink_);
}

void LoggerInternal::enqueue(Message&& m) { AsyncWorker::submitMessage(sink_.get(), lineSink_, std::move(m)); }

void LoggerInternal::enqueueText(Level level, TimePoint time, std::string_view text) {
  AsyncWorker::submitText(AsyncWorker::Text{sink_.get(), lineSink_, time, level, bracketedName_, text});
}

}  // namespace mg::logging
