/*
 * Fills and reads a queued record's prefix and text, stored back to back either in the inline
 * bytes or in heap. prefixSize plus textSize alone decide which one onHeap reports, so each assign
 * must place the bytes where that sum points.
 */
#include "logging/LogRecord.hpp"

#include <cstring>
#include <utility>

namespace mg::logging {

void LogRecord::assign(std::string_view prefixText, std::string_view messageText) {
  // The 16-bit prefixSize holds at most 65535, so a longer prefix is cut to that length.
  prefixSize = static_cast<std::uint16_t>(prefixText.size() < 0xffff ? prefixText.size() : 0xffff);
  prefixText = prefixText.substr(0, prefixSize);
  textSize = static_cast<std::uint32_t>(messageText.size());
  if (prefixText.size() + messageText.size() <= kInlineBytes) {
    std::memcpy(bytes, prefixText.data(), prefixText.size());
    std::memcpy(bytes + prefixText.size(), messageText.data(), messageText.size());
    return;
  }
  heap.reserve(prefixText.size() + messageText.size());
  heap.assign(prefixText).append(messageText);
}

void LogRecord::assign(Message&& m) {
  time = m.time;
  level = m.level;
  // A prefix of 65535 bytes or more takes the copying path so that it gets cut to fit prefixSize.
  if (m.prefix.size() + m.text.size() <= kInlineBytes || m.prefix.size() >= 0xffff) {
    assign(m.prefix, m.text);
    return;
  }
  // The message's own buffer becomes the record's: prefix moved in front.
  prefixSize = static_cast<std::uint16_t>(m.prefix.size());
  textSize = static_cast<std::uint32_t>(m.text.size());
  heap = std::move(m.text);
  // Inserting the prefix at the front gives heap the prefix-then-text layout that prefix() and
  // text() read.
  heap.insert(0, m.prefix);
}

Message LogRecord::toMessage() const {
  Message m;
  m.time = time;
  m.level = level;
  m.prefix = std::string(prefix());
  m.text = std::string(text());
  return m;
}

}  // namespace mg::logging
