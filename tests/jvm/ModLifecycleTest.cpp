// A failing mod fails alone, shutdown and start never overlap, and unusual
// game directories work: each row breaks one thing in a real game run.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "GameRun.hpp"
#include "JvmExpectations.hpp"
#include "JvmTestConfig.hpp"

namespace mg::test {
namespace {

namespace fs = std::filesystem;

// Takes the vector by value, so the caller's list is left as it was; it turns the start order into
// the order in which mods must stop.
std::vector<std::string> reversed(std::vector<std::string> v) {
  std::reverse(v.begin(), v.end());
  return v;
}

// Copies a prebuilt module into mods/ under the given name and returns the full path, which the
// checks look for in log lines; copy_file with default options fails if that name already exists
// there.
std::string moduleIn(const GameSetup& g, std::string_view from, const std::string& fileName) {
  const fs::path to = g.modsDir() / fileName;
  fs::copy_file(fs::path(from), to);
  return to.string();
}

// Whether the log file has a line at `level` whose text starts with `text`.
bool logged(const GameRun& run, const std::string& level, const std::string& text) {
  // The needle is searched for anywhere in each log line, so logged(run, "WARN", "Mods not
  // started: ") looks for "[Marrowgate] WARN Mods not started: ".
  const std::string needle = "[Marrowgate] " + level + " " + text;
  return std::any_of(run.logFileLines.begin(), run.logFileLines.end(),
                     [&](const std::string& l) { return l.find(needle) != std::string::npos; });
}

std::ptrdiff_t indexOf(const std::vector<std::string>& texts, const std::string& text) {
  auto it = std::find(texts.begin(), texts.end(), text);
  // Returns -1 when the text is missing, else its position, which is why the type is signed; a
  // missing later entry then compares as smaller than any entry that was found.
  return it == texts.end() ? -1 : it - texts.begin();
}

struct LifecycleCase {
  const char* name;
  std::string gameDirName;
  // Puts the offending modules in place; returns the path the checks need.
  std::function<std::string(const GameSetup&)> setUp;
  ProcessOptions options;
  // Receives the finished run and the string that setUp returned, so a check can name the exact
  // module path the loader saw.
  std::function<void(const GameRun&, const std::string& path)> check;
};

void stoppedExactlyTheStarted(const GameRun& run) {
  // Only mods that started may stop, and in reverse order: started A, B, C must give stopped C, B,
  // A, and two empty lists also pass.
  EXPECT_EQ(run.probeLines("stopped"), reversed(run.probeLines("started"))) << run.transcript();
  const auto texts = run.logFileTexts();
  ASSERT_FALSE(texts.empty()) << run.transcript();
  // Nothing may reach the log file after the final "Mods stopped" line.
  EXPECT_EQ(texts.back(), "Mods stopped") << run.transcript();
}

std::string_view helloMod() {
  for (auto path : kExampleMods) {
    if (fs::path(path).filename() == "HelloMod.mgmod") return path;
  }
  // ADD_FAILURE records a failure without ending the test, and an empty view is returned so the
  // table can still be built.
  ADD_FAILURE() << "HelloMod.mgmod is not among the example mods";
  return {};
}

// A module file the system loader must never be handed: the game starts
// without mods, with one line that names the file and says why.
LifecycleCase refusedModule(const char* name, std::function<void(const fs::path&)> make, std::string reason) {
  return {name,
          "game dir",
          [make](const GameSetup& g) {
            make(g.modsDir() / "zz_refused.mgmod");
            return std::string();
          },
          {},
          [reason](const GameRun& run, const std::string&) {
            expectGameWentOn(run);
            EXPECT_TRUE(logged(run, "ERROR", "Could not open mod module zz_refused.mgmod: " + reason))
                << run.transcript();
            // The error must be the only log line that mentions the file.
            EXPECT_EQ(run.countLog("zz_refused.mgmod"), 1u) << run.transcript();
            // An unopenable module leaves the game without mods, so not even the default probe
            // mods print started.
            EXPECT_TRUE(run.probeLines("started").empty()) << run.transcript();
          }};
}

// A partial download: the first bytes of a real module.
std::function<void(const fs::path&)> cutHelloMod(std::size_t length) {
  // substr keeps the whole file when it is shorter than length.
  return [length](const fs::path& to) { writeFile(to, readFile(fs::path(helloMod())).substr(0, length)); };
}

const std::vector<LifecycleCase>& lifecycleCases() {
  // Built once, on the first call, and shared by every JDK's pass; each row still gets a fresh
  // GameSetup.
  static const std::vector<LifecycleCase> cases{
      // Mapping a file cut short used to kill the JVM with SIGBUS in the loader.
      refusedModule("a module cut at 1,000 bytes", cutHelloMod(1000), "truncated ("),
      refusedModule("a module cut at 3,000 bytes", cutHelloMod(3000), "truncated ("),
      refusedModule("a module cut at 20,000 bytes", cutHelloMod(20000), "truncated ("),
      // The loader's open() of a FIFO used to block the game for good.
      refusedModule(
          "a FIFO named like a module", [](const fs::path& to) { ASSERT_EQ(mkfifo(to.c_str(), 0600), 0) << to; },
          "not a regular file"),
      {"mods made before a module that cannot be opened are not stopped",
       "game dir",
       [](const GameSetup& g) {
         // Sorts after the probe modules, so their mods exist when it fails.
         const fs::path broken = g.modsDir() / "probe_zz_broken.mgmod";
         // Plain text under a module name, so the open fails after the earlier probe modules' mods
         // have been made.
         writeFile(broken, "garbage, not a module");
         return broken.string();
       },
       {},
       [](const GameRun& run, const std::string& path) {
         expectGameWentOn(run);
         // The failure appears once on stderr as well as in the log, with an error naming the file
         // and a warning that mods were not started.
         EXPECT_EQ(run.countErr("[Marrowgate] Starting mods failed"), 1u) << run.transcript();
         EXPECT_TRUE(logged(run, "ERROR", "Could not open mod module probe_zz_broken.mgmod: " + path));
         EXPECT_TRUE(logged(run, "WARN", "Mods not started: ")) << run.transcript();
         // Mods made before the failure were never started, so both the started and the stopped
         // lists must be empty.
         EXPECT_TRUE(run.probeLines("started").empty()) << run.transcript();
         stoppedExactlyTheStarted(run);
       }},
      {"a mod whose start throws is named and not stopped",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeThrowing, "probe_throwing.mgmod"); },
       {},
       [](const GameRun& run, const std::string& path) {
         expectGameWentOn(run);
         EXPECT_TRUE(
             logged(run, "ERROR",
                    "Starting mods failed: ProbeThrowing (" + path + "): probe mod ProbeThrowing refused to start"))
             << run.transcript();
         // The default setup gives three started lines, as the accented-folder row also expects;
         // ProbeThrowing adds none.
         EXPECT_EQ(run.probeLines("started").size(), 3u) << run.transcript();
         stoppedExactlyTheStarted(run);
       }},
      {"a throwing stop keeps no other mod from stopping",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeStopThrowing, "probe_stop_throwing.mgmod"); },
       {},
       [](const GameRun& run, const std::string& path) {
         expectGameWentOn(run);
         EXPECT_TRUE(logged(
             run, "ERROR",
             "Stopping mods failed: ProbeStopThrowing (" + path + "): probe mod ProbeStopThrowing failed to stop"))
             << run.transcript();
         // Four: the three default probe mods plus ProbeStopThrowing, whose start succeeds; the
         // helper then requires all four to stop, in reverse order.
         EXPECT_EQ(run.probeLines("started").size(), 4u) << run.transcript();
         stoppedExactlyTheStarted(run);
       }},
      {"a stop() that never returns is named and the game still exits",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeStopHanging, "probe_stop_hanging.mgmod"); },
       {},
       [](const GameRun& run, const std::string& path) {
         expectGameWentOn(run);
         // Loaded last, so stopped first: the three mods before it are never reached.
         EXPECT_EQ(run.probeLines("stopped"), std::vector<std::string>{"ProbeHang"}) << run.transcript();
         EXPECT_TRUE(logged(run, "ERROR",
                            "Stopping mods failed: ProbeHang (" + path +
                                "): stop() has not returned after 10 s; the game exits without it"))
             << run.transcript();
         // Because the three mods before the hung one never get their stop, the run also logs at
         // ERROR that mods were not stopped.
         EXPECT_TRUE(logged(run, "ERROR", "Mods not stopped: ")) << run.transcript();
       }},
      {"a mod thread that never stops logging does not hold the exit",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeChatty, "probe_chatty.mgmod"); },
       {},
       [](const GameRun& run, const std::string&) {
         expectGameWentOn(run);
         // Chatty logs to a file of its own, so the Marrowgate log still ends with "Mods stopped"
         // even though its thread never ends.
         EXPECT_EQ(run.probeLines("started").size(), 4u) << run.transcript();
         stoppedExactlyTheStarted(run);
       }},
      {"a shutdown while a mod is being made waits for start to return",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeSlow, "probe_slow.mgmod"); },
       {{}, "[Probe] ProbeSlow constructing"},
       [](const GameRun& run, const std::string&) {
         // This row's options carry the line ProbeSlow prints while it is being made; the run must
         // end by SIGTERM, not by timing out.
         EXPECT_FALSE(run.process.timedOut) << run.transcript();
         EXPECT_EQ(run.process.exitCode, 143) << run.transcript();  // the JVM's exit on SIGTERM
         const auto texts = run.logFileTexts();
         // The needle carries the number of "Starting" lines: four started mods give "Mods loaded:
         // 4, Starting", so the load summary must agree with the starts that were logged.
         const auto loaded = indexOf(texts, "Mods loaded: " + std::to_string(run.startedMods().size()) + ", Starting");
         ASSERT_GE(loaded, 0) << run.transcript();
         // If "Clearing up..." is missing, indexOf returns -1 and the check fails, because loaded
         // is at least 0.
         EXPECT_LT(loaded, indexOf(texts, "Clearing up...")) << run.transcript();
         const auto started = run.probeLines("started");
         EXPECT_NE(std::find(started.begin(), started.end(), "ProbeSlow"), started.end()) << run.transcript();
         stoppedExactlyTheStarted(run);
       }},
      {"a game directory with an accent, a space and an emoji",
       "gam\xC3\xA9 dir \xF0\x9F\x8E\xAE",
       [](const GameSetup&) { return std::string(); },
       {{"LC_ALL=C.UTF-8"}, {}},
       [](const GameRun& run, const std::string&) {
         // The run sets LC_ALL=C.UTF-8, and the folder name is non-ASCII UTF-8.
         expectGameWentOn(run);
         // The core must print nothing on stderr, and the game must not fall back to running
         // without mods.
         EXPECT_EQ(run.countErr("[MarrowgateCore] "), 0u) << run.transcript();
         EXPECT_EQ(run.countErr("without mods"), 0u) << run.transcript();
         EXPECT_EQ(run.probeLines("started").size(), 3u) << run.transcript();
         stoppedExactlyTheStarted(run);
       }},
      // Mistakes that would pass unnoticed are told in the log, naming the file.
      {"a module that registers no mods is named at Warn",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeNoMods, "probe_no_mods.mgmod"); },
       {},
       [](const GameRun& run, const std::string& path) {
         expectGameWentOn(run);
         EXPECT_TRUE(logged(run, "WARN", "Module " + path + " registers no mods: was the registration macro used?"))
             << run.transcript();
       }},
      {"two mods with one name are named at Warn with both files",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeSingle, "probe_single_copy.mgmod"); },
       {},
       [](const GameRun& run, const std::string& copy) {
         expectGameWentOn(run);
         // The first copy is the default probe_single.mgmod beside it:
         // .../mods/probe_single_copy.mgmod gives .../mods/probe_single.mgmod.
         const std::string original = (fs::path(copy).parent_path() / "probe_single.mgmod").string();
         EXPECT_TRUE(logged(run, "WARN", "Two mods are named ProbeSingle: " + original + " and " + copy))
             << run.transcript();
       }},
      {"an unresolved C++ symbol is also shown demangled",
       "game dir",
       [](const GameSetup& g) { return moduleIn(g, kProbeUnresolved, "probe_unresolved.mgmod"); },
       {},
       [](const GameRun& run, const std::string& path) {
         expectGameWentOn(run);
         EXPECT_TRUE(logged(run, "ERROR",
                            "Could not open mod module probe_unresolved.mgmod: " + path +
                                ": undefined symbol: _ZN5probe13missingHelperEi (probe::missingHelper(int))"))
             << run.transcript();
       }},
  };
  return cases;
}

TEST(ModLifecycleOnJvm, FailingModFailsAloneAndExitIsClean) {
  forEachInstalledJdk([](const Jdk& jdk) {
    for (const auto& c : lifecycleCases()) {
      SCOPED_TRACE(c.name);
      // Each row gets its own temporary game folder for each JDK, so modules copied in by one row
      // never reach another.
      GameSetup game(c.gameDirName);
      const std::string path = c.setUp(game);
      c.check(game.run(jdk, {}, {}, c.options), path);
    }
  });
}

}  // namespace
}  // namespace mg::test
