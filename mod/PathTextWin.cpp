#include <stdexcept>
#include <string>

#include "mod/LoadLibrary.hpp"
#include "mod/PathText.hpp"

namespace mg {

std::filesystem::path pathFromText(const std::string& text) {
  const unsigned long long units =
      text.find('\0') == std::string::npos ? mod::wtf8_length_as_utf16(text.c_str()) : ~0ull;
  if (units == ~0ull) throw std::runtime_error("not a valid UTF-8 path: '" + text + "'");
  std::wstring wide(units, L'\0');
  mod::wtf8_to_utf16(text.c_str(), wide.data(), units);
  wide.pop_back();  // the terminator
  return std::filesystem::path(std::move(wide));
}

std::string textFromPath(const std::filesystem::path& path) { return utf8FromUtf16(path.native()); }

std::string utf8FromUtf16(std::wstring_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    unsigned long cp = static_cast<unsigned short>(text[i]);
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size()) {
      const unsigned long low = static_cast<unsigned short>(text[i + 1]);
      if (low >= 0xDC00 && low <= 0xDFFF) {
        cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        ++i;
      }
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

}  // namespace mg
