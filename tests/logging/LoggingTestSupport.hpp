#pragma once
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/TimePoint.hpp"
#include "logging/LogRecord.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::test {

// The tests run in a zone three hours east of UTC with no daylight saving
// (set once for the whole executable), so local times are deterministic.
inline constexpr std::chrono::hours kZoneOffset{3};

// The time point of a local wall-clock time in the tests' zone.
inline logging::TimePoint localTime(int y, unsigned mo, unsigned d, int h, int mi, int s,
                                    std::chrono::nanoseconds fraction = {}) {
  namespace c = std::chrono;
  const c::sys_days date{c::year{y} / c::month{mo} / c::day{d}};
  return logging::TimePoint{date + c::hours{h} + c::minutes{mi} + c::seconds{s} + fraction - kZoneOffset};
}

inline logging::Message message(std::string text, logging::TimePoint time = localTime(2025, 1, 31, 14, 2, 7),
                                logging::Level level = logging::Level::Info, std::string prefix = "[t]") {
  logging::Message m;
  m.time = time;
  m.level = level;
  m.prefix = std::move(prefix);
  m.text = std::move(text);
  return m;
}

// Queue records of the messages, as the log worker holds them.
inline std::vector<logging::LogRecord> records(const std::vector<logging::Message>& messages) {
  std::vector<logging::LogRecord> out(messages.size());
  for (std::size_t i = 0; i < messages.size(); ++i) out[i].assign(logging::Message(messages[i]));
  return out;
}

// Texts written by several sinks, in the order the writes happened.
class Journal {
 public:
  void add(std::string entry) {
    std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> entries_;
};

// Stores every message it is given, with the thread that wrote it.
class RecordingSink : public logging::Sink {
 public:
  struct Entry {
    logging::Message message;
    std::thread::id thread;
  };

  explicit RecordingSink(std::shared_ptr<Journal> journal = nullptr, std::string tag = {})
      : journal_(std::move(journal)), tag_(std::move(tag)) {}

  void write(const logging::Message& m) override {
    if (journal_) journal_->add(tag_ + m.text);
    {
      std::lock_guard lock(mutex_);
      entries_.push_back({m, std::this_thread::get_id()});
    }
    cv_.notify_all();
  }

  std::vector<Entry> entries() const {
    std::lock_guard lock(mutex_);
    return entries_;
  }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& e : entries()) out.push_back(e.message.text);
    return out;
  }

  // Waits (bounded, so a fault fails the test instead of hanging it) until
  // at least n messages have arrived.
  bool waitFor(std::size_t n) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(20), [&] { return entries_.size() >= n; });
  }

 private:
  std::shared_ptr<Journal> journal_;
  std::string tag_;
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Entry> entries_;
};

}  // namespace mg::test
