#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "logging/LogLine.hpp"
#include "tests/logging/LoggingTestSupport.hpp"

namespace mg::logging {
namespace {

using namespace std::chrono_literals;
using test::localTime;
using test::message;

TEST(LogLine, FormatsTimePrefixLevelAndText) {
  struct Case {
    std::uint8_t level;
    TimePoint time;
    std::string text;
    std::string expected;
  };
  const TimePoint noon = localTime(2025, 1, 31, 14, 2, 7);
  const Case cases[] = {
      {0, noon, "Ready", "2025-01-31 14:02:07 [t] TRACE Ready\n"},
      {1, noon, "Ready", "2025-01-31 14:02:07 [t] DEBUG Ready\n"},
      {2, noon, "Ready", "2025-01-31 14:02:07 [t] INFO Ready\n"},
      {3, noon, "Ready", "2025-01-31 14:02:07 [t] WARN Ready\n"},
      {4, noon, "Ready", "2025-01-31 14:02:07 [t] ERROR Ready\n"},
      {7, noon, "Ready", "2025-01-31 14:02:07 [t] UNKNOWN Ready\n"},
      {255, noon, "Ready", "2025-01-31 14:02:07 [t] UNKNOWN Ready\n"},
      {2, noon, "", "2025-01-31 14:02:07 [t] INFO \n"},
      // Local midnight is 21:00 UTC of the day before.
      {2, localTime(2025, 2, 1, 0, 0, 0), "midnight", "2025-02-01 00:00:00 [t] INFO midnight\n"},
      {2, localTime(2025, 1, 31, 23, 59, 59, 999999999ns), "fraction", "2025-01-31 23:59:59 [t] INFO fraction\n"},
      // The time text is reused within a second: records out of order (from
      // several threads) and the next second must not get a stale one.
      {2, localTime(2025, 1, 31, 23, 59, 59, 1ns), "same second", "2025-01-31 23:59:59 [t] INFO same second\n"},
      {2, localTime(2025, 2, 1, 0, 0, 0), "next", "2025-02-01 00:00:00 [t] INFO next\n"},
      {2, localTime(2025, 1, 31, 23, 59, 59, 500000000ns), "back", "2025-01-31 23:59:59 [t] INFO back\n"},
  };
  for (const auto& c : cases) {
    const Message m = message(c.text, c.time, static_cast<Level>(c.level));
    EXPECT_EQ(formatLogLine(m), c.expected) << "level " << int(c.level);
  }
}

}  // namespace
}  // namespace mg::logging
