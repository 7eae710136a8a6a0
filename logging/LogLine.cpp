/*
 * Builds the text line the sinks write for a record. LogLineBuffer collects the pieces
 * appendLogLine hands it, copying them into its fixed array until one would overflow it and then
 * moving everything to a heap string. formatLogLine empties a buffer, fills it and returns a view,
 * or copies that view into a string of its own. localDateTimeFor keeps each thread's formatted
 * date and time for the current second, so records of the same second share one conversion.
 */
#include "logging/LogLine.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <type_traits>

#include "platform/LocalTime.hpp"

namespace mg::logging {

void LogLineBuffer::clear() noexcept {
  inlineSize_ = 0;
  onHeap_ = false;
  heap_.clear();
}

void LogLineBuffer::append(std::string_view text) {
  if (!onHeap_) {
    // Written as a subtraction so the check cannot overflow: with 500 bytes held, a 12-byte piece
    // still fits inline and a 13-byte one spills.
    if (text.size() <= kInlineBytes - inlineSize_) {
      std::memcpy(inline_ + inlineSize_, text.data(), text.size());
      inlineSize_ += text.size();
      return;
    }
    // Once spilled, the line stays on the heap until clear, so view never has to join inline and
    // heap parts.
    heap_.assign(inline_, inlineSize_);
    onHeap_ = true;
  }
  heap_.append(text);
}

std::string_view LogLineBuffer::view() const noexcept {
  return onHeap_ ? std::string_view(heap_) : std::string_view(inline_, inlineSize_);
}

std::string_view levelName(Level level) noexcept {
  static constexpr std::array<std::string_view, 5> kNames{"TRACE", "DEBUG", "INFO", "WARN", "ERROR"};
  const auto value = static_cast<std::uint8_t>(level);
  // A value past the five named levels, such as 7, maps to UNKNOWN instead of indexing past the
  // array.
  return value < kNames.size() ? kNames[value] : std::string_view("UNKNOWN");
}

std::string_view formatLogLine(const Message& m, LogLineBuffer& out) {
  out.clear();
  appendLogLine(out, m);
  return out.view();
}

std::string formatLogLine(const Message& m) {
  LogLineBuffer buffer;
  // The buffer dies at return, so the view is copied into a string first.
  return std::string(formatLogLine(m, buffer));
}

namespace {

struct DateTimeCache {
  bool valid = false;
  std::uint8_t size = 0;
  std::int64_t second = 0;
  char text[32] = {};
};
static_assert(std::is_trivially_destructible_v<DateTimeCache>,
              "a per-thread object with a destructor registers it under the system loader's lock");

}  // namespace

std::string_view localDateTimeFor(const TimePoint& t) {
  thread_local constinit DateTimeCache cache;
  // Whole seconds the way the conversion counts them (truncated toward zero).
  const std::int64_t second = t.time_since_epoch().count() / 1000000000;
  // Records at 1.2 s and 1.9 s both give second 1 and reuse the cached text; one at 2.0 s converts
  // again.
  if (!cache.valid || cache.second != second) {
    const std::tm tm = platform::localCalendarTime(static_cast<std::time_t>(second));
    // %F and %T spelled out: the C runtime that MinGW links (msvcrt) prints
    // nothing for them, and the lines must be the same bytes everywhere.
    const std::size_t size = std::strftime(cache.text, sizeof cache.text, "%Y-%m-%d %H:%M:%S", &tm);
    cache.size = static_cast<std::uint8_t>(size);
    cache.second = second;
    cache.valid = true;
  }
  return {cache.text, cache.size};
}

}  // namespace mg::logging
