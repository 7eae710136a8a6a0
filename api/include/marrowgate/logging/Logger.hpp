#pragma once
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "marrowgate/format.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// A named logger. Loggers are created by a Provider and shared; a log call is
// filtered and formatted on the caller's thread and written in the background.
class Logger : public std::enable_shared_from_this<Logger> {
 public:
  virtual ~Logger() = default;
  virtual std::string_view prefix() const = 0;
  virtual void setLevel(Level level) = 0;
  virtual void setMaxBytes(std::uint64_t n) = 0;
  virtual Level level() const = 0;
  virtual void enqueue(Message&& m) = 0;

  template <typename... Args>
  void log(Level level, std::format_string<Args...> format, Args&&... args) {
    // A suppressed call costs one virtual call and one comparison.
    if (static_cast<std::uint8_t>(level) < static_cast<std::uint8_t>(this->level())) return;
    Message m;
    m.time = std::chrono::system_clock::now();
    m.level = level;
    auto name = prefix();
    m.prefix.reserve(name.size() + 2);
    m.prefix.append("[").append(name).append("]");
    m.text = std::format(format, std::forward<Args>(args)...);
    enqueue(std::move(m));
  }
};

}  // namespace mg::logging
