#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/CombinedSink.hpp"
#include "logging/ConsoleSink.hpp"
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
      {2, localTime(2025, 1, 31, 23, 59, 59, 999999999ns), "fraction",
       "2025-01-31 23:59:59 [t] INFO fraction\n"},
  };
  for (const auto& c : cases) {
    const Message m = message(c.text, c.time, static_cast<Level>(c.level));
    EXPECT_EQ(formatLogLine(m), c.expected) << "level " << int(c.level);
  }
}

TEST(ConsoleSink, WritesWholeLinesToStandardOutput) {
  ConsoleSink sink;
  constexpr int kLinesPerThread = 200;
  ::testing::internal::CaptureStdout();
  {
    std::jthread a([&] {
      for (int i = 0; i < kLinesPerThread; ++i) sink.write(message("from-a", localTime(2025, 1, 31, 1, 2, 3)));
    });
    std::jthread b([&] {
      for (int i = 0; i < kLinesPerThread; ++i)
        sink.write(message("from-b", localTime(2025, 1, 31, 1, 2, 3), Level::Warn));
    });
  }
  const std::string out = ::testing::internal::GetCapturedStdout();

  std::istringstream lines(out);
  std::string line;
  int count = 0;
  const std::set<std::string> allowed{"2025-01-31 01:02:03 [t] INFO from-a",
                                      "2025-01-31 01:02:03 [t] WARN from-b"};
  while (std::getline(lines, line)) {
    EXPECT_TRUE(allowed.contains(line)) << line;
    ++count;
  }
  EXPECT_EQ(count, 2 * kLinesPerThread);
}

TEST(CombinedSink, WritesConsoleBeforeFile) {
  auto journal = std::make_shared<test::Journal>();
  CombinedSink sink(std::make_shared<test::RecordingSink>(journal, "console:"),
                    std::make_shared<test::RecordingSink>(journal, "file:"));
  sink.write(message("one"));
  sink.write(message("two"));
  EXPECT_EQ(journal->entries(),
            (std::vector<std::string>{"console:one", "file:one", "console:two", "file:two"}));
}

}  // namespace
}  // namespace mg::logging
