/*
 * Converts between narrow WTF-8 text and wchar_t strings using the Wtf8 routines.
 */
#include "platform/WideText.hpp"

#include "platform/Wtf8.hpp"

namespace mg::platform {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows text is UTF-16");

bool wideFromWtf8(const std::string& text, std::wstring& out) {
  // A NUL is rejected first, because the length scan stops at the first 0 and would check only a
  // prefix.
  if (text.find('\0') != std::string::npos) return false;
  const unsigned long long units = wtf8LengthAsUtf16(text.c_str());
  if (units == kMalformedWtf8) return false;
  std::wstring wide(units, L'\0');
  wtf8ToUtf16(text.c_str(), reinterpret_cast<char16_t*>(wide.data()));
  // The count includes the terminator: "ab" gives 3 units. The converter writes the 0 into the
  // last slot, which is dropped here.
  wide.pop_back();  // the terminator
  out = std::move(wide);
  return true;
}

std::string wtf8FromWide(std::wstring_view text) { return wtf8FromUtf16(text.data(), text.size()); }

}  // namespace mg::platform
