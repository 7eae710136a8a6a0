/*
 * Copies a file name byte by byte and escapes bytes below 0x20 and the byte 0x7F, so the result
 * stays on one log line. Bytes from 0x80 up, and so UTF-8 text, pass through unchanged.
 */
#include "platform/LogSafeFileName.hpp"

namespace mg::platform {

std::string logSafeFileName(std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(name.size());
  for (const char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte >= 0x20 && byte != 0x7F) {
      shown += ch;
    } else if (byte == '\n') {
      shown += "\\n";
    } else if (byte == '\r') {
      shown += "\\r";
    } else if (byte == '\t') {
      shown += "\\t";
    } else {
      // Two hex digits follow the escape; byte 0x1B becomes \x1B.
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 0xF];
    }
  }
  return shown;
}

}  // namespace mg::platform
