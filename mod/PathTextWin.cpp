/*
 * Converts between UTF-8 path text and Windows wide-character paths through the WTF-8 helpers.
 */
#include <stdexcept>
#include <string>

#include "mod/LoadLibrary.hpp"
#include "mod/PathText.hpp"
#include "mod/Wtf8FromUtf16.hpp"

namespace mg {

std::filesystem::path pathFromText(const std::string& text) {
  // Text with an embedded NUL would be cut short as a C string, so it is refused the same way as a
  // failed conversion, which returns ~0ull.
  const unsigned long long units =
      text.find('\0') == std::string::npos ? mod::wtf8_length_as_utf16(text.c_str()) : ~0ull;
  if (units == ~0ull) throw std::runtime_error("not a valid UTF-8 path: '" + text + "'");
  // The count includes the terminator, which the conversion writes.
  std::wstring wide(units, L'\0');
  mod::wtf8_to_utf16(text.c_str(), wide.data(), units);
  wide.pop_back();  // the terminator
  return std::filesystem::path(std::move(wide));
}

std::string textFromPath(const std::filesystem::path& path) { return utf8FromUtf16(path.native()); }

std::string utf8FromUtf16(std::wstring_view text) { return wtf8FromUtf16(text.data(), text.size()); }

}  // namespace mg
