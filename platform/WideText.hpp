#pragma once
// Windows only: the system's UTF-16 (wchar_t) text and our WTF-8 text.
#include <string>
#include <string_view>

namespace mg::platform {

// False (and `out` untouched) when `text` holds a NUL or is not WTF-8.
bool wideFromWtf8(const std::string& text, std::wstring& out);

std::string wtf8FromWide(std::wstring_view text);

}  // namespace mg::platform
