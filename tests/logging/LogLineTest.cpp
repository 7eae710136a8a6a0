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
#include "logging/LineSink.hpp"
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

// Console and file sinks both write the standard line: the combined sink builds
// it once and each part must still receive exactly that line, console first.
TEST(CombinedSink, HandsBothLineSinksTheSameLine) {
  class RecordingLineSink : public LineSink {
   public:
    RecordingLineSink(std::shared_ptr<test::Journal> journal, std::string tag)
        : journal_(std::move(journal)), tag_(std::move(tag)) {}
    void writeLine(const Message&, std::string_view line) override { journal_->add(tag_ + std::string(line)); }

   private:
    std::shared_ptr<test::Journal> journal_;
    std::string tag_;
  };
  auto journal = std::make_shared<test::Journal>();
  CombinedSink sink(std::make_shared<RecordingLineSink>(journal, "console:"),
                    std::make_shared<RecordingLineSink>(journal, "file:"));
  const Message one = message("one", localTime(2025, 1, 31, 14, 2, 7));
  const Message two = message("two", localTime(2025, 1, 31, 14, 2, 8), Level::Warn);
  sink.write(one);
  sink.write(two);
  EXPECT_EQ(journal->entries(),
            (std::vector<std::string>{"console:" + formatLogLine(one), "file:" + formatLogLine(one),
                                      "console:" + formatLogLine(two), "file:" + formatLogLine(two)}));
  EXPECT_EQ(formatLogLine(two), "2025-01-31 14:02:08 [t] WARN two\n");
}

}  // namespace
}  // namespace mg::logging
