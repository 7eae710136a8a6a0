#pragma once
#include <cstddef>
#include <string>
#include <string_view>

#include "logging/TimePoint.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// A log line being built: in a fixed array while it is short, on the heap
// beyond that. It belongs to the code that writes the line (usually on its
// stack), never to the thread: a thread-local buffer with a destructor makes
// the thread's first use wait for the system loader's lock, which a module
// being opened holds while its static initialisers log.
class LogLineBuffer {
 public:
  static constexpr std::size_t kInlineBytes = 512;

  LogLineBuffer() = default;
  LogLineBuffer(const LogLineBuffer&) = delete;
  LogLineBuffer& operator=(const LogLineBuffer&) = delete;

  void clear() noexcept;
  void append(std::string_view text);
  std::string_view view() const noexcept;

 private:
  char inline_[kInlineBytes];
  std::size_t inlineSize_ = 0;
  bool onHeap_ = false;
  std::string heap_;
};

// "TRACE" to "ERROR" for the five named levels, "UNKNOWN" for any other value.
std::string_view levelName(Level level) noexcept;

// "YYYY-MM-DD hh:mm:ss" of `t`'s local time. Converted once per second and
// thread, since a busy log has many records in each second; valid until the
// thread's next call. The per-thread copy has no destructor (see
// LogLineBuffer for why).
std::string_view localDateTimeFor(const TimePoint& t);

// Appends the text line every console and file sink writes for a record:
// local time, prefix, level name and text, ending in one line feed. `out`
// is a LogLineBuffer or a std::string.
template <typename Out>
void appendLogLine(Out& out, const TimePoint& time, std::string_view prefix, Level level, std::string_view text) {
  out.append(localDateTimeFor(time));
  out.append(std::string_view(" "));
  out.append(prefix);
  out.append(std::string_view(" "));
  out.append(levelName(level));
  out.append(std::string_view(" "));
  out.append(text);
  out.append(std::string_view("\n"));
}

inline void appendLogLine(LogLineBuffer& out, const Message& m) {
  appendLogLine(out, m.time, m.prefix, m.level, m.text);
}

// The same line in `out` (emptied first); valid while `out` is unchanged.
std::string_view formatLogLine(const Message& m, LogLineBuffer& out);

// The same line as a string of its own.
std::string formatLogLine(const Message& m);

}  // namespace mg::logging
