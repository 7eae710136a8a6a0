// Mods that call into the game and change its classes, in a real JVM: the
// example mod's three effects, and hooks that fail in each way a mod's can
// (the game runs on, the class stays as it was or the call is skipped, and
// the reason is logged once).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GameRun.hpp"
#include "JvmExpectations.hpp"
#include "JvmTestConfig.hpp"

namespace mg::test {
namespace {

namespace fs = std::filesystem;

void checkHooks(const Jdk& jdk) {
  SCOPED_TRACE(jdk.version);
  GameSetup game;
  fs::copy_file(fs::path(kProbeHooks), game.modsDir() / "probe_hooks.mgmod");
  const GameRun run = game.run(jdk);
  const std::string dir = game.gameDir().string();
  expectGameWentOn(run);

  // The example mod, whose hooks come first (its module sorts first).
  EXPECT_EQ(run.countOut("[Game] Client running with mods, game directory " + dir), 1u) << run.transcript();
  EXPECT_EQ(run.countOut("[Game] Client running, game directory"), 0u) << run.transcript();
  // What its behaviour hooks change: a return value, an argument, a method
  // cancelled and a call redirected.
  for (const char* changed : {"[Game] Window title: Minecraft (with Marrowgate)", "[Game] View distance: 16 chunks",
                              "[Game] Splash screen shown: false", "[Game] Player name: Marrowgate"}) {
    EXPECT_EQ(run.countOut(changed), 1u) << changed << run.transcript();
  }
  EXPECT_EQ(run.countOut("[Game] Showing the splash screen"), 0u) << run.transcript();
  EXPECT_EQ(run.countLog("[GameHooksMod] INFO java.version is " + jdk.version), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("[GameHooksMod] INFO Minecraft.run entered, game directory " + dir), 1u) << run.transcript();

  // Each failure once, naming the module, the class and the reason.
  EXPECT_EQ(run.countLog("ERROR Class hook of probe_hooks.mgmod on net/minecraft/client/main/Main failed, the "
                         "class is left unchanged: threw probe class hook failure"),
            1u)
      << run.transcript();
  EXPECT_EQ(run.countLog("ERROR Class hook of probe_hooks.mgmod on net/minecraft/client/Minecraft returned "
                         "bytes that do not parse, the class is left unchanged: "),
            1u)
      << run.transcript();
  EXPECT_EQ(run.countLog("ERROR Method hook of probe_hooks.mgmod on net/minecraft/client/Minecraft.run()V "
                         "failed, its call is skipped: threw probe method hook failure"),
            1u)
      << run.transcript();

  // A class the JVM already holds is retransformed, for a class hook and for
  // a method hook alike.
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO loaded class hook: accepted"), 1u) << run.transcript();
  EXPECT_GE(run.countLog("[ProbeHooks] INFO saw java/util/AbstractList"), 1u) << run.transcript();
  EXPECT_EQ(
      run.countLog("[ProbeHooks] INFO loaded class hook adding a method: refused: the class is already "
                   "loaded and the JVM refused to retransform it: JVMTI_ERROR_UNSUPPORTED_REDEFINITION_METHOD_ADDED"),
      1u)
      << run.transcript();
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO loaded method hook: accepted"), 1u) << run.transcript();

  // An entry hook on an interface's default method goes in: the interface
  // loads and nothing is reported.
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO interface method hook: accepted"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO java/sql/Connection loaded"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("java/sql/Connection.beginRequest()V not installed"), 0u) << run.transcript();

  // A Java exception a class hook leaves pending is cleared: the class loads.
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO java/sql/Statement loaded"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("ERROR Class hook of probe_hooks.mgmod on java/sql/Statement left a Java exception pending; "
                         "it was cleared and the class is left unchanged by the hook"),
            1u)
      << run.transcript();

  // The mod's own thread called into the JVM until the exit stopped it.
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO worker attached"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("[ProbeHooks] INFO worker joined"), 1u) << run.transcript();
}

// JVMTI 1.2, which the hooks use, is there on Java 17 too.
TEST(ModHooks, ExampleModChangesTheGameAndFailingHooksLeaveItRunning) { forEachInstalledJdk(checkHooks); }

}  // namespace
}  // namespace mg::test
