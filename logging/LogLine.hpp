#pragma once
#include <string>
#include <string_view>

#include "logging/LocalTime.hpp"
#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// "TRACE" to "ERROR" for the five named levels, "UNKNOWN" for any other value.
std::string_view levelName(Level level) noexcept;

// The text line every console and file sink writes for a message:
// local time, prefix, level name and text, ending in one line feed.
std::string formatLogLine(const Message& m);

// The same line, built in a buffer of the calling thread that is reused, so
// steady logging allocates nothing; valid until the thread's next call.
std::string_view logLineFor(const Message& m);

// "YYYY-MM-DD hh:mm:ss" of `t`'s local time. Converted once per second and
// thread, since a busy log has many records in each second; valid until the
// thread's next call.
std::string_view localDateTimeFor(const TimePoint& t);

}  // namespace mg::logging
