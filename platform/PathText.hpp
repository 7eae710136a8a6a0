#pragma once
// Narrow text <-> file-system paths. Narrow text is UTF-8 everywhere: on Linux
// the bytes are the path; on Windows they are converted to and from UTF-16
// (WTF-8, so that a file name with a lone surrogate survives the round trip),
// never through the ANSI code page, which would mangle non-ASCII names.
#include <filesystem>
#include <string>
#include <string_view>

namespace mg {

// Throws std::runtime_error naming the text when it cannot name a path
// (Windows: text that is not WTF-8).
std::filesystem::path pathFromText(const std::string& text);
std::string textFromPath(const std::filesystem::path& path);

}  // namespace mg
