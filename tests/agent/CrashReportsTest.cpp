// Earlier crashes told to the player: the frame a JVM crash report blames,
// which reports are news, and the warning at the next start.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "agent/CrashReportFrame.hpp"
#include "agent/EarlierCrashes.hpp"
#include "tests/agent/GameDir.hpp"
#include "tests/support/FakeJvm.hpp"
#include "tests/support/TempDir.hpp"

extern "C" jint Java_kestrune_MarrowgateAgent_nativeAgentInit(JNIEnv*, jclass, jobject, jobjectArray);

namespace mg::Agent {
namespace {
namespace fs = std::filesystem;
using namespace std::chrono_literals;

std::string reportBlaming(const std::string& frameLine) {
  return "#\n"
         "# A fatal error has been detected by the Java Runtime Environment:\n"
         "#\n"
         "#  SIGSEGV (0xb) at pc=0x00007f3c2c4f1139, pid=41213, tid=41214\n"
         "#\n"
         "# JRE version: OpenJDK Runtime Environment (17.0.15+6) (build 17.0.15+6-Debian-1deb12u1)\n"
         "# Java VM: OpenJDK 64-Bit Server VM (17.0.15+6-Debian-1deb12u1, mixed mode, sharing, tiered, linux-amd64)\n"
         "# Problematic frame:\n" +
         frameLine +
         "\n#\n"
         "# Core dump will be written. Default location: Core dumps may be processed with \"/usr/lib/core\"\n"
         "#\n";
}

TEST(CrashReportFrame, NamesTheModuleOfTheProblematicFrame) {
  const struct {
    std::string report;
    std::optional<std::string> module;
  } cases[] = {
      {reportBlaming("# C  [crashy.mgmod+0x1139]  CrashyMod::start()+0x9"), "crashy.mgmod"},
      {reportBlaming("# C  [libjvm.so+0x8a2f10]  JNI_CreateJavaVM+0x10"), "libjvm.so"},
      {reportBlaming("# C  [crashy.mgmod+0x1139]\r"), "crashy.mgmod"},  // Windows line ends
      {reportBlaming("# C  [my mod [v2]+x.mgmod+0x20]  operator[]+0x5"), "my mod [v2]+x.mgmod"},
      {reportBlaming("# C  0x0000000000000000"), std::nullopt},  // a jump to nowhere
      {reportBlaming("# j  net.minecraft.Main.main([Ljava/lang/String;)V+0"), std::nullopt},
      {reportBlaming("# C  [+0x10]"), std::nullopt},
      {"# Problematic frame:", std::nullopt},
      {"no report at all", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(problematicFrameModule(c.report), c.module) << c.report;
}

class EarlierCrashesTest : public testing::Test {
 protected:
  void report(const std::string& name, const std::string& frameLine, fs::file_time_type modified) {
    test::writeFile(dir_ / name, reportBlaming(frameLine));
    fs::last_write_time(dir_ / name, modified);
  }
  std::vector<std::string> crashesAt(fs::file_time_type now) {
    std::vector<std::string> found;
    const auto isModule = [](const std::string& name) { return name.size() > 6 && name.ends_with(".mgmod"); };
    for (const auto& c : findEarlierCrashes(dir_.path(), dir_ / "logs/crash-reports-seen.txt", isModule, now))
      found.push_back(c.report.filename().string() + " " + c.moduleFile);
    return found;
  }

  test::TempDir dir_;
  const fs::file_time_type t0_ = fs::file_time_type::clock::now();
};

TEST_F(EarlierCrashesTest, TellsEachReportSinceThePreviousStartThatBlamesAModuleOnce) {
  report("hs_err_pid1.log", "# C  [crashy.mgmod+0x1139]  f+0x9", t0_ - 1h);
  EXPECT_THAT(crashesAt(t0_), testing::IsEmpty()) << "with no earlier run remembered, a report may be old news";

  report("hs_err_pid2.log", "# C  [crashy.mgmod+0x1139]  f+0x9", t0_ + 1min);
  report("hs_err_pid3.log", "# C  [libjvm.so+0x8a2f10]  f+0x10", t0_ + 1min);
  report("hs_err_pid4.log", "# C  [other.mgmod+0x20]  g+0x1", t0_ - 1min);
  report("not_a_report.log", "# C  [other.mgmod+0x20]  g+0x1", t0_ + 1min);
  EXPECT_THAT(crashesAt(t0_ + 2min), testing::ElementsAre("hs_err_pid2.log crashy.mgmod"));
  EXPECT_THAT(crashesAt(t0_ + 3min), testing::IsEmpty()) << "told once";

  // Rewritten since (a new crash under the same pid) it is still the report told.
  report("hs_err_pid2.log", "# C  [crashy.mgmod+0x1139]  f+0x9", t0_ + 4min);
  report("hs_err_pid5.log", "# C  [other.mgmod+0x20]  g+0x1", t0_ + 4min);
  EXPECT_THAT(crashesAt(t0_ + 5min), testing::ElementsAre("hs_err_pid5.log other.mgmod"));
}

// Through the agent's start: the crash of one run is a warning at the next,
// naming the module file (escaped, as the report is outside input) and the
// report.
TEST(EarlierCrashes, NextStartWarnsNamingTheModuleAndTheReport) {
  test::GameDir game;
  const fs::path work = game.path() / "work";
  fs::create_directories(work);
  const std::string module = "cra\x1b[2Jshy.mgmod";
  test::writeFile(game.mods() / module, "not loaded before the warning");
  // Each start in a child of its own, forked without a new exec so that both
  // see this game folder; this process never starts the agent itself.
  const auto runInit = [&] {
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(
        {
          fs::current_path(work);
          test::FakeJvm jvm;
          jobjectArray args = jvm.newStringArray({"--gameDir", game.path().string()});
          std::exit(Java_kestrune_MarrowgateAgent_nativeAgentInit(jvm.env(), nullptr, nullptr, args));
        },
        testing::ExitedWithCode(0), "");
  };
  runInit();
  test::writeFile(work / "hs_err_pid777.log", reportBlaming("# C  [" + module + "+0x1139]  f+0x9"));
  fs::last_write_time(work / "hs_err_pid777.log", fs::file_time_type::clock::now() + 1s);
  runInit();
  const auto lines = game.logLinesUntil("crash report");
  EXPECT_THAT(lines, testing::Contains(
                         "[Marrowgate] WARN The game crashed in the mod module cra\\x1B[2Jshy.mgmod during an earlier "
                         "run; remove or update it if that happens again (the JVM's crash report: " +
                         (work / "hs_err_pid777.log").string() + ")"));
}

}  // namespace
}  // namespace mg::Agent
