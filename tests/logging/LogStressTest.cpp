#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "tests/support/TempDir.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kThreads = 8;  // as in LogStress.cpp
constexpr std::uint64_t kCap = 4096;

// Sanitizers slow every record down many times over.
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
constexpr long kRecords = 5'000;
#else
constexpr long kRecords = 100'000;
#endif

// Runs the stress program with its standard output sent to /dev/null;
// returns its wait status.
int runStress(const fs::path& dir, long records) {
  std::string program = MG_LOG_STRESS_PATH;
  std::string dirArg = dir.string();
  std::string countArg = std::to_string(records);
  char* argv[] = {program.data(), dirArg.data(), countArg.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return -1;
  return status;
}

struct LogFile {
  std::string date;
  int index;
  fs::path path;
};

// The files of one sink in the order it wrote them: by date, then by index.
std::vector<LogFile> filesInOrder(const fs::path& dir) {
  std::vector<LogFile> files;
  for (const auto& entry : fs::directory_iterator(dir)) {
    // stress_<date>_<index>.log
    const std::string name = entry.path().filename().string();
    const auto first = name.find('_');
    const auto last = name.rfind('_');
    LogFile f{name.substr(first + 1, last - first - 1), 0, entry.path()};
    std::from_chars(name.data() + last + 1, name.data() + name.size(), f.index);
    files.push_back(std::move(f));
  }
  std::sort(files.begin(), files.end(),
            [](const LogFile& a, const LogFile& b) { return std::tie(a.date, a.index) < std::tie(b.date, b.index); });
  return files;
}

// Every record of every thread appears exactly once, each thread's records in
// order across the file sequence, and no file goes past the cap by more than
// its last line.
void checkSinkFiles(const fs::path& dir, std::string_view prefix) {
  SCOPED_TRACE(dir.string());
  std::vector<long> next(kThreads, 0);
  const std::string marker = std::string(prefix) + " INFO t";
  for (const LogFile& f : filesInOrder(dir)) {
    const std::string content = mg::test::readFile(f.path);
    ASSERT_FALSE(content.empty()) << f.path;
    ASSERT_EQ(content.back(), '\n') << f.path;
    const auto lastLineStart = content.rfind('\n', content.size() - 2) + 1;  // npos + 1 == 0
    EXPECT_LT(lastLineStart, kCap) << f.path << " is " << content.size() << " bytes";

    for (std::size_t pos = 0; pos < content.size();) {
      const std::size_t end = content.find('\n', pos);
      const std::string_view line(content.data() + pos, end - pos);
      pos = end + 1;
      const auto at = line.find(marker);
      ASSERT_NE(at, std::string_view::npos) << f.path << ": " << line;
      const char* p = line.data() + at + marker.size();
      const char* lineEnd = line.data() + line.size();
      int thread = -1;
      long n = -1;
      auto r = std::from_chars(p, lineEnd, thread);
      ASSERT_TRUE(r.ec == std::errc{} && *r.ptr == ' ' && thread >= 0 && thread < kThreads) << line;
      r = std::from_chars(r.ptr + 1, lineEnd, n);
      ASSERT_TRUE(r.ec == std::errc{} && r.ptr == lineEnd) << line;
      ASSERT_EQ(n, next[thread]) << "thread " << thread << " in " << f.path;
      ++next[thread];
    }
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kRecords) << "thread " << t;
}

// Eight threads log through a capped file logger and a combined logger, and
// the process exits by returning from main: nothing may be lost, repeated,
// reordered within a thread, or overfill a file.
TEST(LogStress, EveryRecordOnceInOrderAndWithinTheCap) {
  mg::test::TempDir dir;
  const int status = runStress(dir.path(), kRecords);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  checkSinkFiles(dir.path() / "file", "[stress-file]");
  checkSinkFiles(dir.path() / "combined", "[stress-combined]");
}

}  // namespace
