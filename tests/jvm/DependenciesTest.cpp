// Mods that depend on mods, in a real game: the example CheerMod needs
// GreeterLibMod and calls it through the interface that one publishes; with
// GreeterLibMod gone, CheerMod is named with what it needs and never opened,
// and the game runs on with the other mods.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "GameRun.hpp"
#include "JvmExpectations.hpp"

namespace mg::test {
namespace {

namespace fs = std::filesystem;

std::ptrdiff_t startIndex(const std::vector<std::string>& started, const std::string& mod) {
  const auto it = std::find(started.begin(), started.end(), mod);
  return it == started.end() ? -1 : it - started.begin();
}

TEST(DependenciesOnJvm, ADependentModCallsItsLibraryAndIsNotOpenedWithoutIt) {
  forEachInstalledJdk([](const Jdk& jdk) {
    {
      SCOPED_TRACE("with its library");
      const GameSetup game;
      const GameRun run = game.run(jdk);
      expectGameWentOn(run);
      // Made and started after the library, although its file name sorts first.
      const auto started = run.startedMods();
      ASSERT_GE(startIndex(started, "GreeterLibMod"), 0) << run.transcript();
      EXPECT_GT(startIndex(started, "CheerMod"), startIndex(started, "GreeterLibMod")) << run.transcript();
      EXPECT_EQ(run.countLog("[CheerMod] INFO greeter-lib says: Hello, CheerMod! (greeting 1)"), 1u)
          << run.transcript();
    }
    {
      SCOPED_TRACE("without its library");
      const GameSetup game;
      fs::remove(game.modsDir() / "GreeterLibMod.mgmod");
      const GameRun run = game.run(jdk);
      expectGameWentOn(run);
      const std::string cheer = (game.modsDir() / "CheerMod.mgmod").string();
      EXPECT_EQ(run.countLog("[Marrowgate] ERROR Mod cheer 1.0.0 (" + cheer +
                             ") not loaded: needs greeter-lib ^1.1, not found"),
                1u)
          << run.transcript();
      EXPECT_EQ(run.countLog("[Marrowgate] ERROR Mods not loaded: cheer 1.0.0"), 1u) << run.transcript();
      EXPECT_EQ(startIndex(run.startedMods(), "CheerMod"), -1) << run.transcript();
      EXPECT_EQ(run.countLog("[CheerMod]"), 0u) << run.transcript();
      // The others are made, started and stopped as always.
      const auto started = run.startedMods();
      EXPECT_GE(startIndex(started, "HelloMod"), 0) << run.transcript();
      EXPECT_EQ(run.logFileTexts().back(), "Mods stopped") << run.transcript();
    }
  });
}

}  // namespace
}  // namespace mg::test
