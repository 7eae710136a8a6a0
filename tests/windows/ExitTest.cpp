#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "marrowgate/format.hpp"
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
  const auto result =
      mg::test::runProcess(MG_EXIT_BURST_HOST, {(dir.path() / "burst").native(), std::to_wstring(kCount)},
                           dir.path() / "output.txt");
  ASSERT_TRUE(result.exited) << "exit hung";
  EXPECT_EQ(result.exitCode, 0u) << result.output;

  std::string content;
  for (const auto& e : fs::directory_iterator(dir.path())) {
    if (e.path().extension() == ".log") content += mg::test::readFile(e.path());
  }
  std::size_t lines = 0;
  std::size_t next = 0;
  for (std::size_t pos = 0; (pos = content.find('\n', pos)) != std::string::npos; ++pos) ++lines;
  EXPECT_EQ(lines, static_cast<std::size_t>(kCount));
  // In order, the last one included.
  for (int i : {0, kCount / 2, kCount - 1}) {
    const std::size_t at = content.find(std::format("record {}\n", i), next);
    ASSERT_NE(at, std::string::npos) << "record " << i;
    next = at;
  }
}

}  // namespace
