#pragma once
#include <string>

#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

using TimePoint = decltype(Message::time);

// The local time of `t`, whole seconds (any fraction truncated toward zero),
// formatted with a strftime pattern (spell out %F and %T: msvcrt, which
// MinGW links, prints nothing for them). The only place that converts to local
// time, so each platform's conversion call lives here alone.
std::string formatLocalTime(const TimePoint& t, const char* pattern);

}  // namespace mg::logging
