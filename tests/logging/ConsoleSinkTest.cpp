/*
 * Tests the console sink in three ways. Concurrent writers must produce only whole standard lines
 * on standard output. A refused write must be reported once for each stretch of failures, and
 * writing must resume once output accepts bytes again. Batches must be cut into writes of whole
 * lines within ConsoleSink::kAtomicWrite. The failure test swaps descriptor 1 between a read-only
 * and a writable file through StdoutRedirect, which restores the original when it goes out of
 * scope.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "logging/ConsoleSink.hpp"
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

using test::localTime;
using test::message;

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
  // Every captured line must equal one of these exactly, so a line broken by bytes from the other
  // thread fails; the count of 400 then shows that no line was lost.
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
    // Flushing first sends bytes already buffered by stdio to the real output rather than to the
    // file pointed at later; the duplicate keeps the original descriptor for the destructor.
    std::fflush(stdout);
    saved_ = dup(1);
  }
  ~StdoutRedirect() {
    // Puts the original output back on descriptor 1 and releases the duplicate, so later tests
    // write to the real standard output.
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
    // After dup2, descriptor 1 holds the file open on its own, so the temporary descriptor can be
    // closed.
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
  // Two stretches of failures, lost 1 and 2 and then lost 3, give exactly two reports, and none of
  // the lost lines reaches out.txt.
  EXPECT_EQ(reports, 2u) << err;
#ifdef _WIN32
  const std::string lineEnd = "\r\n";  // a text-mode descriptor, as standard output is
#else
  const std::string lineEnd = "\n";
#endif
  EXPECT_EQ(test::readFile(out),
            "2025-01-31 14:02:07 [t] INFO back 1" + lineEnd + "2025-01-31 14:02:07 [t] INFO back 2" + lineEnd);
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
  // With k at 4,096, forty 100-byte lines make 4,000 bytes and a forty-first would reach 4,100, so
  // 100 lines are cut into 4000, 4000 and 2000; an oversized line closes the write before it and
  // goes alone.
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
      // Lines are laid end to end in one shared text, so the text of a range of lines is as long
      // as the sum of their sizes.
      lines.push_back({TimePoint{}, end, end + size});
      end += size;
    }
    const std::string text(end, 'x');
    const Lines all{text, lines};
    std::vector<std::size_t> writes;
    // endOfWrite gives the index just past the last line that fits in a write starting at first,
    // and the loop advances to it until all lines are covered.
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
