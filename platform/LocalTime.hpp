#pragma once
#include <ctime>

namespace mg::platform {

// The local calendar time of `seconds` since the epoch: the one place that
// calls the system's thread-safe conversion.
std::tm localCalendarTime(std::time_t seconds) noexcept;

}  // namespace mg::platform
