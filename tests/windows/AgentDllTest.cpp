#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempDir.hpp"
#include "tests/windows/Process.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// A game directory whose name needs more than the ANSI code page, with the
// two libraries in mods/ as a player installs them.
class WindowsGame {
 public:
  WindowsGame() {
    fs::create_directories(mods());
    fs::copy_file(MG_AGENT_DLL, mods() / "Marrowgate.mgmod");
    fs::copy_file(MG_API_DLL, mods() / "MarrowgateApi.mgmod");
  }
  fs::path path() const { return dir_.path() / L"Spiel \u00E9 \u03A9"; }
  fs::path mods() const { return path() / "mods"; }

  mg::test::ProcessResult run(const std::vector<std::wstring>& more = {}) const {
    std::vector<std::wstring> args = {path().native()};
    args.insert(args.end(), more.begin(), more.end());
    return mg::test::runProcess(MG_AGENT_HOST, args, dir_.path() / "host-output.txt");
  }

  // The log files in logs/ (beside the loader's other small files), and the
  // lines of the first one without time stamps.
  std::vector<std::string> logFileNames() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(path() / "logs")) {
      const std::string name = e.path().filename().string();
      if (e.path().extension() == ".log") names.push_back(name);
    }
    return names;
  }
  std::vector<std::string> logLines() const {
    const std::string content = mg::test::readFile(path() / "logs" / logFileNames().at(0));
    EXPECT_THAT(content, Not(HasSubstr("\r")));
    std::vector<std::string> lines;
    std::istringstream in(content);
    const std::regex stamp(R"(\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} (.*))");
    int repeats = 0;
    for (std::string line; std::getline(in, line);) {
      std::smatch m;
      EXPECT_TRUE(std::regex_match(line, m, stamp)) << line;
      // The line being written when Windows ended the log thread at exit is
      // written again by the exiting thread; once, and only that one.
      if (!lines.empty() && lines.back() == m[1].str()) {
        ++repeats;
        continue;
      }
      lines.push_back(m[1]);
    }
    EXPECT_LE(repeats, 1) << content;
    return lines;
  }

 private:
  mg::test::TempDir dir_;
};

TEST(AgentDll, LoadsStartsAndStopsAnSdkModThroughItsExports) {
  WindowsGame game;
  fs::copy_file(MG_HELLO_MOD, game.mods() / "HelloMod.mgmod");

  const auto result = game.run();
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_EQ(result.exitCode, 0u) << result.output;
  // Standard output is a text stream on Windows: its lines end in CR LF.
  EXPECT_THAT(result.output, HasSubstr("init 0\r\n"));
  EXPECT_THAT(result.output, HasSubstr("start 0\r\n"));
  EXPECT_THAT(result.output, HasSubstr("[Marrowgate] INFO Marrowgate loaded\r\n"));
  EXPECT_LT(result.output.find("HelloMod started"), result.output.find("HelloMod stopped"));

  const auto names = game.logFileNames();
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(Marrowgate_\d{4}-\d{2}-\d{2}_1\.log)"))) << names[0];
  // The last lines were still queued when the host returned from main.
  EXPECT_THAT(game.logLines(),
              ElementsAre("[Marrowgate] INFO Marrowgate loaded", "[Marrowgate] INFO Logging initialized",
                          "[Marrowgate] INFO Loading mods...", "[Marrowgate] INFO Mods loaded: 1, Starting",
                          "[Marrowgate] INFO Starting HelloMod, Version: 1.0.0", "[Marrowgate] INFO Clearing up...",
                          "[Marrowgate] INFO Mods stopped"));
}

TEST(AgentDll, ModDllFindsTheServicesTableAndLogsIntoTheGamesLog) {
  WindowsGame game;
  fs::copy_file(MG_SERVICES_MOD, game.mods() / "ServicesMod.mgmod");

  const auto result = game.run();
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_THAT(result.output, HasSubstr("start 0\r\n"));
  const auto lines = game.logLines();
  const std::u8string dir = game.path().u8string();
  EXPECT_THAT(lines, Contains("[ServicesMod] INFO arguments: --gameDir|" + std::string(dir.begin(), dir.end()) +
                              "|--version|fake-1.0"));
  EXPECT_THAT(lines, Contains("[ServicesMod] INFO version: fake-1.0"));
  EXPECT_THAT(lines, Contains("[ServicesMod] INFO JavaVM: found"));
  EXPECT_THAT(lines, Contains("[ServicesMod] INFO loader version: " MG_PROJECT_VERSION));
}

// Two mod DLLs, each with its own C++ runtime: CheerMod, which sorts first,
// is made after GreeterLibMod, which it needs, and calls it through the
// interface that one publishes. Without GreeterLibMod it is never opened.
TEST(AgentDll, ModCallsTheModItNeedsThroughItsPublishedInterface) {
  WindowsGame game;
  fs::copy_file(MG_CHEER_MOD, game.mods() / "CheerMod.mgmod");
  fs::copy_file(MG_GREETER_LIB_MOD, game.mods() / "GreeterLibMod.mgmod");
  auto result = game.run();
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_THAT(result.output, HasSubstr("start 0\r\n"));
  auto lines = game.logLines();
  const auto at = [&lines](const std::string& line) { return std::find(lines.begin(), lines.end(), line); };
  EXPECT_LT(at("[Marrowgate] INFO Starting GreeterLibMod, Version: 1.2.0"),
            at("[Marrowgate] INFO Starting CheerMod, Version: 1.0.0"));
  EXPECT_NE(at("[CheerMod] INFO greeter-lib says: Hello, CheerMod! (greeting 1)"), lines.end()) << result.output;

  WindowsGame without;
  fs::copy_file(MG_CHEER_MOD, without.mods() / "CheerMod.mgmod");
  result = without.run();
  ASSERT_TRUE(result.exited) << result.output;
  lines = without.logLines();
  EXPECT_THAT(lines, Contains(HasSubstr("ERROR Mod cheer 1.0.0 (")));
  EXPECT_THAT(lines, Contains(HasSubstr("CheerMod.mgmod) not loaded: needs greeter-lib ^1.1, not found")));
  EXPECT_THAT(lines, Contains("[Marrowgate] INFO Mods loaded: 0, Starting"));
}

// The hooks API in a mod DLL, end to end over the fake JVM: the class goes
// through the loader, which defines its dispatch class, and the hooked
// method's call native answers with the hook's changes.
TEST(AgentDll, ModDllBehaviourHookChangesAnArgumentAndCancelsACall) {
  WindowsGame game;
  fs::copy_file(MG_BEHAVIOUR_MOD, game.mods() / "BehaviourMod.mgmod");

  const auto result = game.run({L"--call-sample"});
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_THAT(result.output, HasSubstr("start 0\r\n"));
  EXPECT_THAT(result.output, HasSubstr("run(4): answer 1, argument 104\r\n"));
  EXPECT_THAT(result.output, HasSubstr("run(13): answer 2, result 42\r\n"));
  EXPECT_THAT(result.output, HasSubstr("run(5): answer 0\r\n"));
  const auto lines = game.logLines();
  EXPECT_THAT(lines, Contains("[BehaviourMod] INFO entry hook: filed"));
  EXPECT_THAT(lines, Contains("[BehaviourMod] INFO exit hook: filed"));
  EXPECT_THAT(lines, Contains("[BehaviourMod] INFO redirect hook: filed"));
}

TEST(AgentDll, ModThatCannotBeOpenedIsLoggedWithTheSystemsReason) {
  WindowsGame game;
  mg::test::writeFile(game.mods() / "broken.mgmod", "not a DLL");

  const auto result = game.run();
  ASSERT_TRUE(result.exited) << result.output;
  EXPECT_THAT(result.output, HasSubstr("start 2\r\n"));
  const auto lines = game.logLines();
  ASSERT_GE(lines.size(), 4u);
  EXPECT_THAT(lines[3], ::testing::StartsWith("[Marrowgate] ERROR Could not open mod module broken.mgmod: "));
  EXPECT_THAT(lines[3], HasSubstr("(error 193)"));
}

}  // namespace
