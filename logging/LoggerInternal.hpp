#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "logging/AsyncWorker.hpp"
#include "logging/LineSink.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// The one Logger implementation: a fixed name and sink and a level that may
// change while other threads log.
//
// Queued records point at the sink without holding it, so a logger that is
// destroyed first waits until the worker has written what was queued; should
// that not happen in time, the sink is kept for the rest of the process.
class LoggerInternal final : public Logger {
 public:
  LoggerInternal(std::string name, std::shared_ptr<Sink> sink, Level level);
  ~LoggerInternal() override;

  std::string_view prefix() const override { return name_; }
  void setLevel(Level level) override { level_.store(level, std::memory_order_relaxed); }
  // The byte cap of a file log is fixed when its sink is built.
  void setMaxBytes(std::uint64_t) override {}
  Level level() const override { return level_.load(std::memory_order_relaxed); }

  void enqueue(Message&& m) override;
  void enqueueText(Level level, TimePoint time, std::string_view text) override;

 private:
  const std::string name_;
  const std::string bracketedName_;  // "[name]", the prefix of each line
  const std::shared_ptr<Sink> sink_;
  LineSink* const lineSink_;
  std::atomic<Level> level_;
};

}  // namespace mg::logging
