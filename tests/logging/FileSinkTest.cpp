#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "logging/FileSink.hpp"
#include "logging/LineBatch.hpp"
#include "logging/LogLine.hpp"
#include "marrowgate/format.hpp"
#include "tests/logging/LoggingTestSupport.hpp"
#include "tests/support/TempDir.hpp"

namespace mg::logging {
namespace {

namespace fs = std::filesystem;
using test::localTime;
using test::readFile;

const TimePoint kDay1 = localTime(2025, 1, 31, 12, 0, 0);

// A 40-byte line: 19 time characters, "[t]", "INFO" and a 10-character text.
Message line40(int n, TimePoint time = kDay1) {
  Message m = test::message(mg::format("line {:05}", n), time);
  EXPECT_EQ(formatLogLine(m).size(), 40u);
  return m;
}

class FileSinkTest : public ::testing::Test {
 protected:
  std::string fileOf(const char* date, int index) const { return FileSink::filenameFor(base_, date, index); }

  test::TempDir dir_;
  std::string base_ = (dir_.path() / "logs" / "app").string();
};

TEST_F(FileSinkTest, NamesFilesByBaseDateAndIndex) {
  EXPECT_EQ(FileSink::filenameFor("logs/Marrowgate", "2025-01-31", 3), "logs/Marrowgate_2025-01-31_3.log");
  EXPECT_EQ(FileSink::dateOf(localTime(2025, 1, 31, 23, 59, 59)), "2025-01-31");
}

TEST_F(FileSinkTest, CreatesMissingParentDirectoriesAndNoFile) {
  const fs::path nested = dir_.path() / "a" / "b" / "c";
  FileSink sink((nested / "app").string(), 100);
  EXPECT_TRUE(fs::is_directory(nested));
  EXPECT_TRUE(fs::is_empty(nested));
}

TEST_F(FileSinkTest, CapZeroNeverStartsASecondFile) {
  FileSink sink(base_, 0);
  for (int i = 0; i < 30; ++i) sink.write(line40(i));
  EXPECT_EQ(fs::file_size(fileOf("2025-01-31", 1)), 30u * 40u);
  EXPECT_FALSE(fs::exists(fileOf("2025-01-31", 2)));
}

TEST_F(FileSinkTest, StartsNewFileOnceCapReached) {
  FileSink sink(base_, 100);
  for (int i = 1; i <= 4; ++i) sink.write(line40(i));
  const std::string first = readFile(fileOf("2025-01-31", 1));
  EXPECT_EQ(first.size(), 120u);
  EXPECT_NE(first.find("line 00003\n"), std::string::npos);
  EXPECT_EQ(readFile(fileOf("2025-01-31", 2)), formatLogLine(line40(4)));
}

// A new run must not add stray lines to files an earlier run already filled:
// it settles in the first file of the date that is still below the cap.
TEST_F(FileSinkTest, FirstWriteSkipsFilesAlreadyAtCap) {
  fs::create_directories(dir_.path() / "logs");
  // Whole lines, so that nothing is added to end a cut one.
  const std::string above = std::string(149, 'x') + "\n";
  const std::string atCap = std::string(99, 'y') + "\n";
  const std::string below = std::string(59, 'z') + "\n";
  test::writeFile(fileOf("2025-01-31", 1), above);
  test::writeFile(fileOf("2025-01-31", 2), atCap);
  test::writeFile(fileOf("2025-01-31", 3), below);

  FileSink sink(base_, 100);
  sink.write(line40(1));
  sink.write(line40(2));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 1)), above);
  EXPECT_EQ(readFile(fileOf("2025-01-31", 2)), atCap);
  EXPECT_EQ(readFile(fileOf("2025-01-31", 3)), below + formatLogLine(line40(1)));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 4)), formatLogLine(line40(2)));
}

TEST_F(FileSinkTest, DateChangeRestartsAtIndexOneForwardAndBack) {
  FileSink sink(base_, 100);
  const Message lateDay1 = line40(1, localTime(2025, 1, 31, 23, 59, 59));
  const Message midnightDay2 = line40(2, localTime(2025, 2, 1, 0, 0, 0));
  const Message backToDay1 = line40(3, localTime(2025, 1, 31, 8, 0, 0));
  sink.write(lateDay1);
  sink.write(midnightDay2);
  sink.write(backToDay1);
  EXPECT_EQ(readFile(fileOf("2025-01-31", 1)), formatLogLine(lateDay1) + formatLogLine(backToDay1));
  EXPECT_EQ(readFile(fileOf("2025-02-01", 1)), formatLogLine(midnightDay2));
  EXPECT_FALSE(fs::exists(fileOf("2025-01-31", 2)));
}

// A batch goes out in one write per file: it is split at the line where the
// cap is reached or the date changes, and each file gets whole lines.
TEST_F(FileSinkTest, BatchIsSplitAtLineBoundariesByCapAndDate) {
  const Message day2 = line40(0, localTime(2025, 2, 1, 0, 0, 0));
  std::vector<Message> messages;
  for (int i = 1; i <= 5; ++i) messages.push_back(line40(i));
  messages.push_back(day2);
  messages.push_back(line40(7));
  const auto batch = test::records(messages);

  FileSink sink(base_, 100);
  sink.write(line40(0));
  LineBatch scratch;
  RunProgress progress;
  sink.writeLines(scratch.build(batch), progress);
  EXPECT_EQ(progress.linesDone, batch.size());

  const auto lines = [&](std::initializer_list<int> which) {
    std::string text;
    for (int i : which) text += formatLogLine(i == 6 ? day2 : line40(i));
    return text;
  };
  // 0 was written alone; 1 and 2 fill the first file past the cap, 3 to 5
  // the second; the next day's line, then back to the first day's third file.
  EXPECT_EQ(readFile(fileOf("2025-01-31", 1)), lines({0, 1, 2}));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 2)), lines({3, 4, 5}));
  EXPECT_EQ(readFile(fileOf("2025-02-01", 1)), lines({6}));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 3)), lines({7}));
}

// A Windows exit ends the log thread wherever it is, perhaps inside a write
// of many lines; the exiting thread finishes the run from the progress the
// thread left. The file's size shows how much of that write arrived: every
// line ends up in the file exactly once, whole.
TEST_F(FileSinkTest, RunOfAVanishedWriterIsFinishedWithEveryLineOnce) {
  struct Case {
    const char* what;
    std::size_t linesDone;
    std::size_t writeEnd;
    std::size_t bytesArrived;  // of the write under way, already in the file
  };
  const Case cases[] = {
      {"vanished before the first write", 0, 0, 0},
      {"inside a write, nothing arrived", 0, 3, 0},
      {"inside a write, part of a line arrived", 0, 3, 57},
      {"inside a write, all of it arrived", 0, 3, 120},
      {"between two writes", 3, 3, 0},
      {"after the last write", 5, 5, 0},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const std::string base = (dir.path() / "app").string();
    std::vector<Message> messages;
    for (int i = 1; i <= 5; ++i) messages.push_back(line40(i));
    const auto batch = test::records(messages);
    LineBatch scratch;
    const Lines lines = scratch.build(batch);

    FileSink sink(base, 0);
    sink.write(line40(0));
    const std::string file = FileSink::filenameFor(base, "2025-01-31", 1);
    {
      // What the vanished thread got into the file.
      const std::size_t done = c.linesDone == 0 ? 0 : lines.lines[c.linesDone - 1].end;
      std::FILE* f = std::fopen(file.c_str(), "ab");
      ASSERT_NE(f, nullptr);
      std::fwrite(lines.text.data(), 1, done + c.bytesArrived, f);
      std::fclose(f);
    }
    RunProgress progress;
    progress.linesDone = c.linesDone;
    progress.writeEnd = c.writeEnd;
    progress.sizeBefore = 40 + (c.linesDone == 0 ? 0 : lines.lines[c.linesDone - 1].end);
    sink.finishVanishedRun(lines, progress);

    std::string expected = formatLogLine(line40(0));
    for (const Message& m : messages) expected += formatLogLine(m);
    EXPECT_EQ(readFile(file), expected) << c.what;
  }
}

// Records from several threads around midnight arrive with the two dates
// interleaved; switching back to a date must not overfill its first files.
TEST_F(FileSinkTest, AlternatingDatesKeepTheCap) {
  const Message day1 = line40(0, localTime(2025, 1, 31, 23, 59, 59));
  const Message day2 = line40(0, localTime(2025, 2, 1, 0, 0, 0));
  constexpr int kLines = 200;
  FileSink sink(base_, 100);
  for (int i = 0; i < kLines; ++i) {
    Message m = i % 2 == 0 ? day1 : day2;
    m.text = mg::format("line {:05}", i);
    sink.write(m);
  }

  std::size_t total = 0;
  for (const auto& entry : fs::directory_iterator(dir_.path() / "logs")) {
    const auto size = fs::file_size(entry.path());
    EXPECT_LT(size, 100u + 40u) << entry.path();  // less than one line past the cap
    total += size;
  }
  EXPECT_EQ(total, kLines * 40u);
}

// The error names the file and gives the system's reason.
TEST_F(FileSinkTest, UnopenableFileThrowsThenRetrySucceeds) {
  const std::string name = fileOf("2025-01-31", 1);
  fs::create_directories(name);  // a directory where the log file must go

  FileSink sink(base_, 100);
  try {
    sink.write(line40(1));
    FAIL() << "write to an unopenable file succeeded";
  } catch (const std::runtime_error& e) {
    const std::string what = e.what();
    const std::string seeded = "FileSink: cannot open '" + name + "': ";
    EXPECT_TRUE(what.starts_with(seeded)) << what;
    // Linux says EISDIR, Windows (no such error for a folder) EACCES.
    const std::string reasons[] = {std::generic_category().message(EISDIR), std::generic_category().message(EACCES)};
    EXPECT_TRUE(what == seeded + reasons[0] || what == seeded + reasons[1]) << what;
  }

  fs::remove(name);
  sink.write(line40(2));
  EXPECT_EQ(readFile(name), formatLogLine(line40(2)));
}

std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// A full disk: every write fails while the log file's name points at
// /dev/full. Each failing stretch is reported once, and lines arrive again as
// soon as the name points at a writable file.
TEST_F(FileSinkTest, FailedWritesAreReportedOncePerEpisodeAndWritingResumes) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  const TimePoint kDay2 = localTime(2025, 2, 1, 12, 0, 0);
  const std::string name1 = fileOf("2025-01-31", 1);
  const std::string name2 = fileOf("2025-02-01", 1);
  const fs::path real1 = dir_.path() / "real1.log";
  const fs::path real2 = dir_.path() / "real2.log";
  auto pointAt = [](const std::string& name, const fs::path& target) {
    fs::remove(name);
    fs::create_symlink(target, name);
  };

  FileSink sink(base_, 0);
  pointAt(name1, "/dev/full");
  pointAt(name2, "/dev/full");
  ::testing::internal::CaptureStderr();
  for (int i = 0; i < 3; ++i) sink.write(line40(i));
  pointAt(name1, real1);
  sink.write(line40(10));
  sink.write(line40(11));
  // The next date's file is full too: a new episode, reported again.
  sink.write(line40(20, kDay2));
  sink.write(line40(21, kDay2));
  pointAt(name2, real2);
  sink.write(line40(30, kDay2));
  const std::string err = ::testing::internal::GetCapturedStderr();

  const std::string reason = ": " + std::generic_category().message(ENOSPC);
  EXPECT_EQ(countOf(err, "[Marrowgate] log file '" + name1 + "' could not be written" + reason), 1u) << err;
  EXPECT_EQ(countOf(err, "[Marrowgate] log file '" + name2 + "' could not be written" + reason), 1u) << err;
  EXPECT_EQ(countOf(err, "\n"), 2u) << err;
  EXPECT_EQ(readFile(real1), formatLogLine(line40(10)) + formatLogLine(line40(11)));
  EXPECT_EQ(readFile(real2), formatLogLine(line40(30, kDay2)));
}

// A line cut short when an earlier run stopped (the disk was full) is ended
// before this run's first line; a file that ends in a line feed, or is empty,
// gets nothing added.
TEST_F(FileSinkTest, FileEndingInACutLineIsEndedBeforeAppending) {
  struct Case {
    const char* before;
    const char* expectedBefore;
  };
  const Case cases[] = {
      {"2025-01-31 11:59:58 [old] INFO cut sh", "2025-01-31 11:59:58 [old] INFO cut sh\n"},
      {"2025-01-31 11:59:58 [old] INFO whole\n", "2025-01-31 11:59:58 [old] INFO whole\n"},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.before);
    test::TempDir dir;
    const std::string base = (dir.path() / "app").string();
    const std::string name = FileSink::filenameFor(base, "2025-01-31", 1);
    test::writeFile(name, c.before);
    {
      FileSink sink(base, 0);
      sink.write(line40(1));
      sink.write(line40(2));
    }
    EXPECT_EQ(readFile(name), c.expectedBefore + formatLogLine(line40(1)) + formatLogLine(line40(2)));
  }
}

#ifndef _WIN32  // Windows refuses to remove a folder holding an open file
// The log folder removed while the game runs comes back at the next write,
// whether the sink still has a file open or is about to start its next one.
TEST_F(FileSinkTest, RemovedLogDirectoryIsRecreated) {
  struct Case {
    const char* when;
    int linesBefore;  // 40-byte lines; three reach the cap of 100
    int expectedIndex;
  };
  const Case cases[] = {
      {"while a file is open", 2, 1},
      {"when the next file is due", 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.when);
    test::TempDir dir;
    const fs::path logs = dir.path() / "logs";
    const std::string base = (logs / "app").string();
    FileSink sink(base, 100);
    for (int i = 0; i < c.linesBefore; ++i) sink.write(line40(i));

    fs::remove_all(logs);
    sink.write(line40(100));
    sink.write(line40(101));
    EXPECT_EQ(readFile(FileSink::filenameFor(base, "2025-01-31", c.expectedIndex)),
              formatLogLine(line40(100)) + formatLogLine(line40(101)));
  }
}
#endif

#ifndef _WIN32
// Lowers the process's file size limit so that a write past it is cut short
// and then fails, as on a disk that fills in the middle of a line. The signal
// that would end the process is ignored, and stderr (where the failure is
// reported) goes to /dev/null meanwhile, out of reach of the limit.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    std::fflush(stderr);
    savedStderr_ = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    ::close(null);
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit lowered = saved_;
    lowered.rlim_cur = bytes;
    EXPECT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
    ::dup2(savedStderr_, 2);
    ::close(savedStderr_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  int savedStderr_ = -1;
  void (*previousHandler_)(int) = SIG_DFL;
};

// The part of a line that reached the file before the disk filled must not
// swallow the start of the next line written there.
TEST_F(FileSinkTest, LineCutShortByAFailedWriteIsEndedBeforeTheNext) {
  FileSink sink(base_, 0);
  {
    FileSizeLimit limit(60);  // one 40-byte line and half of the next
    sink.write(line40(1));
    sink.write(line40(2));
  }
  sink.write(line40(3));
  EXPECT_EQ(readFile(fileOf("2025-01-31", 1)),
            formatLogLine(line40(1)) + formatLogLine(line40(2)).substr(0, 20) + "\n" + formatLogLine(line40(3)));
}
#endif

}  // namespace
}  // namespace mg::logging
