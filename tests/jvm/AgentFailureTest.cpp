// Whatever goes wrong with the mod loader, the player is told why in one line
// and the game runs on without mods.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "GameRun.hpp"
#include "JvmExpectations.hpp"
#include "JvmTestConfig.hpp"

namespace mg::test {
namespace {

namespace fs = std::filesystem;

// One way of breaking the game setup before a run, with the messages that run must show.
struct FailureCase {
  const char* name;
  // Gets the freshly built setup and changes its directories or files before the game starts.
  std::function<void(const GameSetup&)> breakGame;
  std::vector<std::string> expectedErr;  // each once on stderr
  std::vector<std::string> expectedOut;  // each at least once on stdout
  bool modsStart;                        // whether the probe mods may start at all
};

const std::vector<FailureCase>& failureCases() {
  // The function-local static is built on the first call and shared by every JDK loop after that.
  static const std::vector<FailureCase> cases{
      {"mods directory missing",
       [](const GameSetup& g) { fs::remove_all(g.modsDir()); },
       {"[Marrowgate] Mod loader not found: ", "Marrowgate.mgmod is missing; the game starts without mods."},
       {},
       false},
      {"agent library is not a library",
       [](const GameSetup& g) { writeFile(g.modsDir() / "Marrowgate.mgmod", "not an ELF file"); },
       {"[Marrowgate] Could not load ", "UnsatisfiedLinkError"},
       {},
       false},
      {"agent library without the native entry points",
       [](const GameSetup& g) {
         // overwrite_existing lets the probe replace a file already at this path; without it
         // copy_file would fail there.
         fs::copy_file(fs::path(kProbeSingle), g.modsDir() / "Marrowgate.mgmod", fs::copy_options::overwrite_existing);
       },
       {"[Marrowgate] Mod loader init failed: UnsatisfiedLinkError"},
       {},
       false},
      {"API library missing",
       [](const GameSetup& g) { fs::remove(g.modsDir() / "MarrowgateApi.mgmod"); },
       {"FATAL: Could not locate API: mod loader is not loaded"},
       {"Mods loaded: 0, Starting", "Mods stopped"},
       false},
      {"logs directory cannot be created",
       [](const GameSetup& g) { writeFile(g.gameDir() / "logs", "a file where the logs directory belongs"); },
       {"[MarrowgateCore] Logger initialization failed: ", "[Marrowgate] Mod loader could not set up its log"},
       {},
       false},
      {"a module that cannot be opened",
       [](const GameSetup& g) { writeFile(g.modsDir() / "broken.mgmod", "garbage, not a module"); },
       {"[Marrowgate] Starting mods failed"},
       {"broken.mgmod", "Mods stopped"},
       true},
      {"a mod whose start throws",
       [](const GameSetup& g) { fs::copy_file(fs::path(kProbeThrowing), g.modsDir() / "probe_throwing.mgmod"); },
       {"[Marrowgate] Starting mods failed"},
       {"probe mod ProbeThrowing refused to start", "Mods stopped"},
       true},
  };
  return cases;
}

TEST(AgentFailure, GameRunsOnAndThePlayerIsToldWhy) {
  forEachInstalledJdk([](const Jdk& jdk) {
    for (const auto& c : failureCases()) {
      SCOPED_TRACE(c.name);
      // Each case gets a fresh game directory, so one case's breakage never reaches the next.
      GameSetup game;
      c.breakGame(game);
      const GameRun run = game.run(jdk);
      expectGameWentOn(run);
      // Each stderr message must appear exactly once, so a repeated message fails the case just as
      // a missing one does.
      for (const auto& line : c.expectedErr) EXPECT_EQ(run.countErr(line), 1u) << line << "\n" << run.transcript();
      for (const auto& line : c.expectedOut) EXPECT_GE(run.countOut(line), 1u) << line << "\n" << run.transcript();
      // For cases where mods must not start at all, there must be no started-mod log line and no
      // probe start report.
      if (!c.modsStart) {
        EXPECT_TRUE(run.startedMods().empty()) << run.transcript();
        EXPECT_TRUE(run.probeLines("started").empty());
      }
    }
  });
}

}  // namespace
}  // namespace mg::test
