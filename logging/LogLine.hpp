#pragma once
#include <string>
#include <string_view>

#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// "TRACE" to "ERROR" for the five named levels, "UNKNOWN" for any other value.
std::string_view levelName(Level level) noexcept;

// The text line every console and file sink writes for a message:
// local time, prefix, level name and text, ending in one line feed.
std::string formatLogLine(const Message& m);

}  // namespace mg::logging
