/*
 * Windows conversion between narrow WTF-8 text and UTF-16 paths. Invalid text throws a
 * runtime_error that quotes it.
 */
#include <stdexcept>
#include <string>

#include "platform/PathText.hpp"
#include "platform/WideText.hpp"

namespace mg {

std::filesystem::path pathFromText(const std::string& text) {
  std::wstring wide;
  if (!platform::wideFromWtf8(text, wide)) throw std::runtime_error("not a valid UTF-8 path: '" + text + "'");
  return std::filesystem::path(std::move(wide));
}

// Converts the path's native UTF-16 form directly.
std::string textFromPath(const std::filesystem::path& path) { return platform::wtf8FromWide(path.native()); }

}  // namespace mg
