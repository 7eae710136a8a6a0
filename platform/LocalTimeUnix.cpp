/*
 * Local calendar time through the reentrant localtime_r; a failed conversion leaves the tm zeroed.
 */
#include "platform/LocalTime.hpp"

namespace mg::platform {

std::tm localCalendarTime(std::time_t seconds) noexcept {
  std::tm tm{};
  localtime_r(&seconds, &tm);
  return tm;
}

}  // namespace mg::platform
