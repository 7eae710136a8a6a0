#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "logging/TimePoint.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

class LineSink;

// One record waiting for the log worker. Prefix and text are kept in the
// record itself when they are short, so a log call copies them into storage
// the queue reuses and allocates only for a long line; the sink is a plain
// pointer (the logger that made the record keeps its sink alive until the
// worker has written what was queued, see LoggerInternal).
struct LogRecord {
  // Room for "[name]" and the text; a longer pair goes to `heap`.
  static constexpr std::size_t kInlineBytes = 232;

  // Leaves `bytes` as it is: a queue slot is filled right after.
  LogRecord() noexcept {}

  TimePoint time{};
  Sink* sink = nullptr;          // null: the record is dropped
  LineSink* lineSink = nullptr;  // `sink` when it writes standard lines, else null
  // Set only for records handed in with a reference of their own (tests);
  // the log call's path leaves it empty.
  std::shared_ptr<Sink> owner;
  Level level = Level::Info;
  std::uint16_t prefixSize = 0;
  std::uint32_t textSize = 0;
  std::string heap;
  char bytes[kInlineBytes];

  // The memory a queued record of `textBytes` bytes of prefix and text
  // takes: its slot, and its heap text when that does not fit inline.
  static constexpr std::size_t queuedBytesOf(std::size_t textBytes) noexcept {
    return sizeof(LogRecord) + (textBytes > kInlineBytes ? textBytes : 0);
  }

  // Copies prefix and text in. Allocates (and may throw) only when they do
  // not fit inline together.
  void assign(std::string_view prefixText, std::string_view messageText);
  // Takes over the text of a message, moving it when it does not fit inline.
  void assign(Message&& m);

  // Prefix and text lie in `heap` exactly when they do not fit inline.
  bool onHeap() const noexcept { return std::size_t{prefixSize} + textSize > kInlineBytes; }
  std::string_view prefix() const noexcept { return {onHeap() ? heap.data() : bytes, prefixSize}; }
  std::string_view text() const noexcept { return {(onHeap() ? heap.data() : bytes) + prefixSize, textSize}; }
  Message toMessage() const;
};

}  // namespace mg::logging
