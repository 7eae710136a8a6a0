#pragma once
#include <cstdint>
#include <memory>
#include <string_view>

#include "marrowgate/format.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// A named logger. Loggers are created by a Provider and shared; a log call is
// filtered and formatted on the caller's thread and written in the background.
class Logger {
 public:
  virtual ~Logger() = default;
  virtual std::string_view prefix() const = 0;
  virtual void setLevel(Level level) = 0;
  virtual void setMaxBytes(std::uint64_t n) = 0;
  virtual Level level() const = 0;
  virtual void enqueue(Message&& m) = 0;

  // The format string is checked when the caller is compiled. Only the
  // arguments are packed here; the formatting is compiled once, in vlog.
  template <typename... Args>
  void log(Level level, mg::format_string<Args...> format, Args&&... args) {
    // A suppressed call costs one virtual call and one comparison.
    if (static_cast<std::uint8_t>(level) < static_cast<std::uint8_t>(this->level())) return;
    vlog(level, mg::formatText(format), mg::make_format_args(args...));
  }

  // Formats and enqueues without testing the level. The format string is
  // checked only now: a bad one throws the formatting library's error.
  void vlog(Level level, std::string_view format, mg::format_args args);
};

}  // namespace mg::logging
