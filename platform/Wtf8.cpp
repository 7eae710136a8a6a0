#include "platform/Wtf8.hpp"

namespace mg::platform {

namespace {
bool isContinuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }
}  // namespace

unsigned long long wtf8LengthAsUtf16(const char* text) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  unsigned long long units = 0;
  for (;;) {
    const unsigned char lead = *p++;
    if (lead == 0) return units + 1;
    if (lead < 0x80) {
      ++units;
      continue;
    }
    int trailing;
    if (lead <= 0xC1) return kMalformedWtf8;  // a stray continuation or an overlong two-byte form
    if (lead <= 0xDF) {
      trailing = 1;
    } else if (lead <= 0xEF) {
      trailing = 2;
    } else if (lead <= 0xF4) {
      trailing = 3;
    } else {
      return kMalformedWtf8;
    }
    unsigned char c[3];
    for (int i = 0; i < trailing; ++i) {
      c[i] = *p++;
      // The terminator is no continuation byte either, so a cut-off sequence
      // stops here without reading past it.
      if (!isContinuation(c[i])) return kMalformedWtf8;
    }
    // Overlong three- and four-byte forms are accepted, except those of
    // U+0000: that unit would end the converted text early, and the system
    // would be handed a shorter path than the one checked.
    if (trailing == 2) {
      if (lead == 0xE0 && c[0] == 0x80 && c[1] == 0x80) return kMalformedWtf8;
      ++units;
    } else if (trailing == 3) {
      const unsigned long cp = (static_cast<unsigned long>(lead & 0x07) << 18) |
                               (static_cast<unsigned long>(c[0] & 0x3F) << 12) |
                               (static_cast<unsigned long>(c[1] & 0x3F) << 6) | (c[2] & 0x3F);
      if (cp > 0x10FFFF || cp == 0) return kMalformedWtf8;
      units += cp >= 0x10000 ? 2 : 1;
    } else {
      ++units;
    }
  }
}

void wtf8ToUtf16(const char* text, char16_t* out) noexcept {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  for (;;) {
    const unsigned char lead = *p++;
    if (lead < 0x80) {
      *out++ = lead;
      if (lead == 0) return;
    } else if (lead <= 0xDF) {
      *out++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (p[0] & 0x3F));
      p += 1;
    } else if (lead <= 0xEF) {
      *out++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((p[0] & 0x3F) << 6) | (p[1] & 0x3F));
      p += 2;
    } else {
      const unsigned long cp = (static_cast<unsigned long>(lead & 0x07) << 18) |
                               (static_cast<unsigned long>(p[0] & 0x3F) << 12) |
                               (static_cast<unsigned long>(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
      p += 3;
      if (cp < 0x10000) {
        *out++ = static_cast<char16_t>(cp);
      } else {
        *out++ = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
        *out++ = static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
      }
    }
  }
}

}  // namespace mg::platform
