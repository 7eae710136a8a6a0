#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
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
#include "tests/support/TempDir.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <unistd.h>
#endif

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
  const std::set<std::string> allowed{"2025-01-31 01:02:03 [t] INFO from-a", "2025-01-31 01:02:03 [t] WARN from-b"};
  while (std::getline(lines, line)) {
    EXPECT_TRUE(allowed.contains(line)) << line;
    ++count;
  }
  EXPECT_EQ(count, 2 * kLinesPerThread);
}

// Points the process's standard output at a file for the object's lifetime.
class StdoutRedirect {
 public:
  StdoutRedirect() {
    std::fflush(stdout);
    saved_ = dup(1);
  }
  ~StdoutRedirect() {
    dup2(saved_, 1);
    close(saved_);
  }
  StdoutRedirect(const StdoutRedirect&) = delete;
  StdoutRedirect& operator=(const StdoutRedirect&) = delete;

  // A descriptor open for reading only refuses every write, as a full disk does.
  void pointAt(const std::filesystem::path& file, bool writable) {
#ifdef _WIN32
    const int fd =
        _open(file.string().c_str(), writable ? _O_WRONLY | _O_CREAT | _O_APPEND : _O_RDONLY, _S_IREAD | _S_IWRITE);
#else
    const int fd = open(file.c_str(), writable ? O_WRONLY | O_CREAT | O_APPEND : O_RDONLY, 0644);
#endif
    ASSERT_GE(fd, 0) << file;
    dup2(fd, 1);
    close(fd);
  }

 private:
  int saved_ = -1;
};

// A console that cannot be written is reported once for each stretch of
// failures, and its lines come back as soon as writes succeed again.
TEST(ConsoleSink, FailedWriteIsReportedOnceAndWritingResumes) {
  test::TempDir dir;
  const auto refusing = dir.path() / "refusing.txt";
  const auto out = dir.path() / "out.txt";
  test::writeFile(refusing, "");
  ConsoleSink sink;
  ::testing::internal::CaptureStderr();
  {
    StdoutRedirect redirect;
    redirect.pointAt(refusing, false);
    sink.write(message("lost 1"));
    sink.write(message("lost 2"));
    redirect.pointAt(out, true);
    sink.write(message("back 1"));
    redirect.pointAt(refusing, false);
    sink.write(message("lost 3"));
    redirect.pointAt(out, true);
    sink.write(message("back 2"));
  }
  const std::string err = ::testing::internal::GetCapturedStderr();

  const std::string report = "[Marrowgate] console (standard output) could not be written: ";
  std::size_t reports = 0;
  for (auto pos = err.find(report); pos != std::string::npos; pos = err.find(report, pos + 1)) ++reports;
  EXPECT_EQ(reports, 2u) << err;
#ifdef _WIN32
  const std::string lineEnd = "\r\n";  // a text-mode descriptor, as standard output is
#else
  const std::string lineEnd = "\n";
#endif
  EXPECT_EQ(test::readFile(out),
            "2025-01-31 14:02:07 [t] INFO back 1" + lineEnd + "2025-01-31 14:02:07 [t] INFO back 2" + lineEnd);
}

// Writes each run of lines it gets into a journal, one entry per line.
class RecordingLineSink : public LineSink {
 public:
  RecordingLineSink(std::shared_ptr<test::Journal> journal, std::string tag)
      : journal_(std::move(journal)), tag_(std::move(tag)) {}
  void writeLines(const Lines& lines, RunProgress& progress) override {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      journal_->add(tag_ + std::string(lines.textOf(i, i + 1)));
      progress.wrote(i + 1);
    }
  }

 private:
  std::shared_ptr<test::Journal> journal_;
  std::string tag_;
};

// Console and file sinks both write the standard line: the combined sink builds
// the lines once and each part must still receive exactly those lines, console
// first.
TEST(CombinedSink, HandsBothLineSinksTheSameLinesConsoleFirst) {
  auto journal = std::make_shared<test::Journal>();
  CombinedSink sink(std::make_shared<RecordingLineSink>(journal, "console:"),
                    std::make_shared<RecordingLineSink>(journal, "file:"));
  const Message one = message("one", localTime(2025, 1, 31, 14, 2, 7));
  const Message two = message("two", localTime(2025, 1, 31, 14, 2, 8), Level::Warn);
  sink.write(one);
  LineBatch scratch;
  RunProgress progress;
  sink.writeLines(scratch.build(test::records({two, one})), progress);
  EXPECT_EQ(journal->entries(),
            (std::vector<std::string>{"console:" + formatLogLine(one), "file:" + formatLogLine(one),
                                      "console:" + formatLogLine(two), "console:" + formatLogLine(one),
                                      "file:" + formatLogLine(two), "file:" + formatLogLine(one)}));
  EXPECT_EQ(formatLogLine(two), "2025-01-31 14:02:08 [t] WARN two\n");
}

// After a writer vanished inside a run, the part it was in finishes from its
// progress and a file part not yet reached gets the whole run.
TEST(CombinedSink, FinishesAVanishedRunInTheRightPart) {
  struct Case {
    const char* what;
    int part;
    std::size_t linesDone;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"inside the console part", 0, 1, {"console:b", "console:c", "file:a", "file:b", "file:c"}},
      {"inside the file part", 1, 2, {"file:c"}},
  };
  for (const Case& c : cases) {
    auto journal = std::make_shared<test::Journal>();
    CombinedSink sink(std::make_shared<RecordingLineSink>(journal, "console:"),
                      std::make_shared<RecordingLineSink>(journal, "file:"));
    LineBatch scratch;
    const Lines lines = scratch.build(test::records({message("a"), message("b"), message("c")}));
    RunProgress progress;
    progress.part = c.part;
    progress.linesDone = c.linesDone;
    sink.finishVanishedRun(lines, progress);
    std::vector<std::string> texts;
    for (const std::string& e : journal->entries()) {
      texts.push_back(e.substr(0, e.find(':') + 1) + e.substr(e.rfind(' ') + 1, 1));
    }
    EXPECT_EQ(texts, c.expected) << c.what;
  }
}

// A console write holds whole lines and at most 4,096 bytes (atomic on a
// pipe), unless one line alone is longer.
TEST(ConsoleSink, CutsABatchIntoWritesOfWholeLinesWithinTheAtomicSize) {
  struct Case {
    const char* what;
    std::vector<std::size_t> lineSizes;
    std::vector<std::size_t> writeSizes;
  };
  const std::size_t k = ConsoleSink::kAtomicWrite;
  const Case cases[] = {
      {"small lines, one write", {10, 20, 30}, {60}},
      {"exactly the atomic size", {k - 100, 100}, {k}},
      {"one byte over: cut before the last line", {k - 100, 101}, {k - 100, 101}},
      {"a line longer than the size goes alone", {10, k + 1, 10, 10}, {10, k + 1, 20}},
      {"many lines", std::vector<std::size_t>(100, 100), {4000, 4000, 2000}},
  };
  for (const Case& c : cases) {
    std::vector<Lines::Line> lines;
    std::size_t end = 0;
    for (std::size_t size : c.lineSizes) {
      lines.push_back({TimePoint{}, end, end + size});
      end += size;
    }
    const std::string text(end, 'x');
    const Lines all{text, lines};
    std::vector<std::size_t> writes;
    for (std::size_t first = 0; first < lines.size();) {
      const std::size_t next = ConsoleSink::endOfWrite(all, first);
      writes.push_back(all.textOf(first, next).size());
      first = next;
    }
    EXPECT_EQ(writes, c.writeSizes) << c.what;
  }
}

}  // namespace
}  // namespace mg::logging
