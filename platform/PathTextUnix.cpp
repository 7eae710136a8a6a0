/*
 * On POSIX, text and path are the same bytes in both directions, with no conversion and no check.
 */
#include "platform/PathText.hpp"

namespace mg {

std::filesystem::path pathFromText(const std::string& text) { return std::filesystem::path(text); }

std::string textFromPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace mg
