/*
 * Converts between standard UTF-8 and the class file's modified UTF-8. In the modified form a zero
 * byte is written as C0 80, and a character above U+FFFF as a surrogate pair whose halves take
 * three bytes each. The encoder rewrites only zero bytes and four-byte sequences. The decoder
 * reverses both, and returns an empty optional on a raw zero byte, a truncated sequence or a
 * four-byte lead byte.
 */
#include <marrowgate/classfile/ModifiedUtf8.hpp>

#include <cstdint>

namespace mg::classfile {
namespace {
// Three-byte form of a 16-bit unit, used for surrogate halves as well as for characters.
void putThreeBytes(std::string& out, std::uint32_t unit) {
  out += static_cast<char>(0xE0 | (unit >> 12));
  out += static_cast<char>(0x80 | ((unit >> 6) & 0x3F));
  out += static_cast<char>(0x80 | (unit & 0x3F));
}
void putCodePoint(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    putThreeBytes(out, cp);
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}
bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
}  // namespace

std::string encodeModifiedUtf8(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    if (c == 0) {
      out += "\xC0\x80";
      ++i;
    } else if (c >= 0xF0 && i + 4 <= utf8.size()) {
      const std::uint32_t cp = ((c & 0x07u) << 18) | ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 12) |
                               ((static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu) << 6) |
                               (static_cast<unsigned char>(utf8[i + 3]) & 0x3Fu);
      const std::uint32_t v = cp - 0x10000;
      putThreeBytes(out, 0xD800 + (v >> 10));
      putThreeBytes(out, 0xDC00 + (v & 0x3FF));
      i += 4;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return out;
}

std::optional<std::string> decodeModifiedUtf8(std::string_view in) {
  std::string out;
  out.reserve(in.size());
  std::uint32_t pendingHigh = 0;  // a high surrogate waiting for its pair
  auto flushHigh = [&] {
    if (pendingHigh != 0) {
      putThreeBytes(out, pendingHigh);
      pendingHigh = 0;
    }
  };
  for (std::size_t i = 0; i < in.size();) {
    const auto c = static_cast<unsigned char>(in[i]);
    std::uint32_t unit;
    if (c == 0) {
      return std::nullopt;
    } else if (c < 0x80) {
      unit = c;
      i += 1;
    } else if ((c & 0xE0) == 0xC0) {
      if (i + 1 >= in.size() || !isContinuation(static_cast<unsigned char>(in[i + 1]))) return std::nullopt;
      unit = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(in[i + 1]) & 0x3Fu);
      i += 2;
    } else if ((c & 0xF0) == 0xE0) {
      if (i + 2 >= in.size() || !isContinuation(static_cast<unsigned char>(in[i + 1])) ||
          !isContinuation(static_cast<unsigned char>(in[i + 2]))) {
        return std::nullopt;
      }
      unit = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(in[i + 1]) & 0x3Fu) << 6) |
             (static_cast<unsigned char>(in[i + 2]) & 0x3Fu);
      i += 3;
    } else {
      return std::nullopt;
    }
    // A low surrogate right after a high one rejoins it: 0xD83D then 0xDE00 gives 0x10000 + (0x3D
    // << 10) + 0x200 = 0x1F600, which is written in four bytes.
    if (unit >= 0xDC00 && unit <= 0xDFFF && pendingHigh != 0) {
      putCodePoint(out, 0x10000 + ((pendingHigh - 0xD800) << 10) + (unit - 0xDC00));
      pendingHigh = 0;
      continue;
    }
    // A high surrogate that no low one follows is written back in its three-byte form.
    flushHigh();
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      pendingHigh = unit;
    } else if (unit >= 0x800) {
      putThreeBytes(out, unit);
    } else {
      putCodePoint(out, unit);
    }
  }
  flushHigh();
  return out;
}

}  // namespace mg::classfile
