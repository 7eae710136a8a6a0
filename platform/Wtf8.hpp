#pragma once
// WTF-8: UTF-8 that may also encode lone surrogates, so that every UTF-16
// text (a Java string, a Windows file name) has a narrow form and survives the
// way back. The one encoder and the one decoder every layer uses.
#include <cstddef>
#include <string>

namespace mg::platform {

// What wtf8LengthAsUtf16 answers for text that is not well-formed WTF-8.
inline constexpr unsigned long long kMalformedWtf8 = ~0ull;

// UTF-16 to WTF-8: a surrogate pair becomes one four-byte sequence, a lone
// surrogate keeps its three-byte form, so nothing is lost on the way back.
// `Unit` is whatever 16-bit type the source hands out (jchar, wchar_t).
template <typename Unit>
std::string wtf8FromUtf16(const Unit* units, std::size_t length) {
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    char32_t c = static_cast<char16_t>(units[i]);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-16 units that the NUL-terminated `text` converts to, its terminating 0
// included; kMalformedWtf8 when the text is not well-formed WTF-8 or holds a
// sequence that decodes to U+0000 (an overlong form would end the text early).
unsigned long long wtf8LengthAsUtf16(const char* text) noexcept;

// Converts text that wtf8LengthAsUtf16 accepted, terminator included, into
// `out`, which the caller has made large enough. Does no checking of its own.
void wtf8ToUtf16(const char* text, char16_t* out) noexcept;

}  // namespace mg::platform
