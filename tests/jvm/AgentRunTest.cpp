// The agent in a real JVM with a complete game directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>

#include "GameRun.hpp"
#include "JvmExpectations.hpp"

namespace mg::test {
namespace {

// Takes its argument by value and returns the reversed copy, leaving the caller's vector as it
// was.
std::vector<std::string> reversed(std::vector<std::string> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// rfind with position 0 tests for the "Probe" prefix. Matching names keep their original order.
std::vector<std::string> onlyProbes(const std::vector<std::string>& names) {
  std::vector<std::string> probes;
  for (const auto& n : names) {
    if (n.rfind("Probe", 0) == 0) probes.push_back(n);
  }
  return probes;
}

TEST(JdkDiscovery, FindsAtLeastOneJdk17OrLater) {
  const auto& jdks = installedJdks();
  std::cout << "[ JDKs    ] " << describe(jdks) << std::endl;
  ASSERT_FALSE(jdks.empty());
}

// One full run of the stand-in game per JDK, shared by the checks on it.
const GameRun& fullRun(const Jdk& jdk) {
  // Caches one run per JDK home, so every test on the same JDK checks a single game run. std::map
  // never moves its elements, so the returned reference stays valid as more runs are added.
  static std::map<std::filesystem::path, GameRun> runs;
  auto it = runs.find(jdk.home);
  if (it == runs.end()) {
    GameSetup game;
    it = runs.emplace(jdk.home, game.run(jdk)).first;
  }
  return it->second;
}

TEST(AgentOnJvmti21, HooksExactlyTheGameClassesOfTheStandInGame) {
  forEachJdk(jdksWithJvmti21(), "JDK 21 or later", [](const Jdk& jdk) {
    const GameRun& run = fullRun(jdk);
    expectGameWentOn(run);
    EXPECT_EQ(run.countErr("[Marrowgate] "), 0u) << run.transcript();
    EXPECT_EQ(run.transformedClasses(),
              (std::vector<std::string>{"net/minecraft/client/main/Main", "net/minecraft/client/Minecraft"}))
        << run.transcript();
    // One copy message for each of the two hooked game classes.
    EXPECT_EQ(run.countOut("[Marrowgate] Successfully copied class (no transformation applied)"), 2u);
  });
}

TEST(AgentOnJvmti21, StartsModsInOrderAndStopsThemInReverse) {
  forEachJdk(jdksWithJvmti21(), "JDK 21 or later", [](const Jdk& jdk) {
    const GameRun& run = fullRun(jdk);
    expectGameWentOn(run);
    const auto started = run.startedMods();
    const auto texts = run.logFileTexts();
    // The agent must log "Mods loaded: N, Starting" exactly once, with N equal to the number of
    // mods it then started.
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Mods loaded: " + std::to_string(started.size()) + ", Starting"),
              1)
        << run.transcript();
    EXPECT_EQ(onlyProbes(started).size(), 3u) << run.transcript();
    EXPECT_EQ(run.probeLines("started"), onlyProbes(started));
    // Probes must report stopping in the exact reverse of their start order.
    EXPECT_EQ(run.probeLines("stopped"), reversed(onlyProbes(started)));
  });
}

TEST(AgentOnJvmti21, LogFileHoldsTheConsoleLinesEndingWithModsStopped) {
  forEachJdk(jdksWithJvmti21(), "JDK 21 or later", [](const Jdk& jdk) {
    const GameRun& run = fullRun(jdk);
    expectGameWentOn(run);
    const auto texts = run.logFileTexts();
    ASSERT_FALSE(texts.empty()) << run.transcript();
    // The other lines are the example mods', under their own names.
    const auto modLines = std::count_if(run.logFileLines.begin(), run.logFileLines.end(), [](const std::string& l) {
      return l.find(" [LoggingMod] INFO ") != std::string::npos ||
             l.find(" [GameHooksMod] INFO ") != std::string::npos || l.find(" [CheerMod] INFO ") != std::string::npos;
    });
    EXPECT_GT(modLines, 0);
    // Every log file line is either an agent line or a line from one of these three example mods;
    // any other line makes the sizes differ.
    EXPECT_EQ(texts.size() + static_cast<std::size_t>(modLines), run.logFileLines.size());
    EXPECT_EQ(texts.front(), "Marrowgate loaded");
    EXPECT_EQ(texts.back(), "Mods stopped");
    EXPECT_TRUE(run.consoleHoldsLogFileLines()) << run.transcript();
    // No JVM warning about a restricted method may reach stderr.
    EXPECT_EQ(run.countErr("restricted method"), 0u) << run.process.err;
  });
}

// The game directory's name has a space, so only an exact split of the
// launcher's arguments finds it; a flag without a value before it must not
// send the native side to another directory than the library came from.
TEST(AgentOnJvmti21, FindsGameDirectoryWhateverTheLaunchLine) {
  forEachJdk(newestOf(jdksWithJvmti21()), "JDK 21 or later", [](const Jdk& jdk) {
    GameSetup game;
    // Its name contains a space, so the argument file is found only if "@path" is kept as a single
    // argument.
    const auto argFile = game.gameDir().parent_path() / "jvm options.txt";
    writeFile(argFile, "-Dmarrowgate.probe=yes\n--add-opens java.base/java.lang=ALL-UNNAMED\n");
    const struct {
      const char* name;
      std::vector<std::string> jvmOptions;
      std::vector<std::string> gameArgs;
    } cases[] = {
        {"options with separate values",
         {"--add-opens", "java.base/java.lang=ALL-UNNAMED", "-Dmarrowgate.probe=a b", "--add-modules", "java.logging",
          "-Xshare:auto"},
         {}},
        {"an argument file", {"@" + argFile.string()}, {}},
        {"a game flag without a value", {}, {"--demo", "--username", "Player"}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.name);
      // The three launch lines share one game directory.
      const GameRun run = game.run(jdk, c.jvmOptions, c.gameArgs);
      expectGameWentOn(run);
      EXPECT_EQ(run.countErr("[Marrowgate] "), 0u) << run.transcript();
      EXPECT_EQ(run.countErr("[MarrowgateCore] "), 0u) << run.transcript();
      EXPECT_EQ(run.probeLines("started").size(), 3u) << run.transcript();
    }
  });
}

// The player's MARROWGATE_LOG_LEVEL reaches the mods' loggers made at the
// loader's level: the logging example's Debug line shows only when asked for.
TEST(AgentRun, ModLoggersFollowThePlayersLogLevel) {
  forEachJdk(newestOf(installedJdks()), "JDK", [](const Jdk& jdk) {
    const std::string debugLine = " [LoggingMod] DEBUG LoggingMod     v1.0 shows its debug lines";
    const auto count = [](const std::vector<std::string>& lines, const std::string& needle) {
      return std::count_if(lines.begin(), lines.end(),
                           [&](const std::string& l) { return l.find(needle) != std::string::npos; });
    };
    // Each level gets its own run and game directory. The string literal is copied into a
    // std::string so it can be compared and concatenated.
    for (const std::string level : {"debug", "info"}) {
      SCOPED_TRACE("MARROWGATE_LOG_LEVEL=" + level);
      GameSetup game;
      ProcessOptions options;
      options.extraEnv = {"MARROWGATE_LOG_LEVEL=" + level};
      const GameRun run = game.run(jdk, {}, {}, options);
      expectGameWentOn(run);
      // The debug line must appear once at level debug and never at level info.
      EXPECT_EQ(count(run.logFileLines, debugLine), level == "debug" ? 1 : 0) << run.transcript();
      EXPECT_EQ(count(run.logFileLines, " [LoggingMod] INFO LoggingMod started"), 1) << run.transcript();
    }
  });
}

TEST(AgentWithoutJvmti21, WarnsThatClassWatchingIsUnavailableAndStillRunsMods) {
  forEachJdk(jdksWithoutJvmti21(), "JDK older than 21", [](const Jdk& jdk) {
    GameSetup game;
    const GameRun run = game.run(jdk);
    expectGameWentOn(run);
    const std::string jvmtiError = "[Marrowgate] ERROR Unable to access JVMTI";
    // The JVMTI error must appear once on stdout and once in the log files.
    EXPECT_EQ(run.countOut(jvmtiError), 1u) << run.transcript();
    EXPECT_EQ(std::count_if(run.logFileLines.begin(), run.logFileLines.end(),
                            [&](const std::string& l) { return l.find(jvmtiError) != std::string::npos; }),
              1);
    EXPECT_TRUE(run.consoleHoldsLogFileLines()) << run.transcript();
    EXPECT_EQ(run.countErr("[Marrowgate] Class watching is unavailable on this JVM"), 1u) << run.transcript();
    // Without JVMTI 21 no class is transformed, yet the probes still start in order and stop in
    // reverse.
    EXPECT_TRUE(run.transformedClasses().empty());
    const auto probes = onlyProbes(run.startedMods());
    EXPECT_EQ(probes.size(), 3u) << run.transcript();
    EXPECT_EQ(run.probeLines("started"), probes);
    EXPECT_EQ(run.probeLines("stopped"), reversed(probes));
  });
}

}  // namespace
}  // namespace mg::test
