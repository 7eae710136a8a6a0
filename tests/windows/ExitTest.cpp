#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>

#include "tests/support/TempDir.hpp"
#include "tests/windows/Process.hpp"

namespace {

namespace fs = std::filesystem;

// At process exit Windows ends the log thread before the DLL's destructors
// run: the queued records are written on the exiting thread, and exit does
// not wait for the thread that is gone.
TEST(ExitWin, BurstLoggedJustBeforeExitReachesTheFile) {
  mg::test::TempDir dir;
  constexpr int kCount = 20000;
  const auto result = mg::test::runProcess(
      MG_EXIT_BURST_HOST, {(dir.path() / "burst").native(), std::to_wstring(kCount)}, dir.path() / "output.txt");
  ASSERT_TRUE(result.exited) << "exit hung";
  EXPECT_EQ(result.exitCode, 0u) << result.output;

  std::string content;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().extension() == ".log") content += mg::test::readFile(e.path());
  }
  // Every record, in order. The one being written when Windows ended the
  // thread is written again by the exiting thread, so it may appear twice
  // (the first time cut short when the thread ended inside its write).
  std::istringstream lines(content);
  int next = 0;
  int repeated = 0;
  for (std::string line; std::getline(lines, line);) {
    const std::size_t at = line.rfind("record ");
    ASSERT_NE(at, std::string::npos) << line;
    const int n = std::stoi(line.substr(at + 7));
    if (n == next - 1) {
      ++repeated;
      continue;
    }
    ASSERT_EQ(n, next) << "a record is missing or out of order";
    ++next;
  }
  EXPECT_EQ(next, kCount);
  EXPECT_LE(repeated, 2);
}

}  // namespace
