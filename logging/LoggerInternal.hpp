#pragma once
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "logging/AsyncWorker.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// The one Logger implementation: a fixed name and sink and a level that may
// change while other threads log.
class LoggerInternal final : public Logger {
 public:
  LoggerInternal(std::string prefix, std::shared_ptr<Sink> sink, Level level)
      : prefix_(std::move(prefix)), sink_(std::move(sink)), level_(level) {}

  std::string_view prefix() const override { return prefix_; }
  void setLevel(Level level) override { level_.store(level, std::memory_order_relaxed); }
  // The byte cap of a file log is fixed when its sink is built.
  void setMaxBytes(std::uint64_t) override {}
  Level level() const override { return level_.load(std::memory_order_relaxed); }

  void enqueue(Message&& m) override { AsyncWorker::submit(AsyncWorker::Item{sink_, std::move(m)}); }

 private:
  const std::string prefix_;
  const std::shared_ptr<Sink> sink_;
  std::atomic<Level> level_;
};

}  // namespace mg::logging
