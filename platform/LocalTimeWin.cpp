/*
 * Local time through _localtime64_s on a 64-bit copy; a failure leaves the tm zeroed.
 */
#include "platform/LocalTime.hpp"

namespace mg::platform {

std::tm localCalendarTime(std::time_t seconds) noexcept {
  std::tm tm{};
  __time64_t t64 = seconds;
  _localtime64_s(&tm, &t64);
  return tm;
}

}  // namespace mg::platform
