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

  // Appended in 0.3.0, after every slot above, so modules built earlier keep
  // working: takes a record whose text is formatted already (vlog formats
  // short texts on the caller's stack and hands them here, so the loader's
  // loggers copy them into their queue without allocating). vlog calls it
  // only when the loader is 0.3.0 or later; an older loader's loggers lack
  // the slot. The default builds a Message and calls enqueue, so a logger of
  // your own need not override it.
  virtual void enqueueText(Level level, decltype(Message::time) time, std::string_view text);
};

}  // namespace mg::logging
