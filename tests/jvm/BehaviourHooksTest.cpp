// Entry and exit hooks and call redirects in a real JVM that verifies every
// class (-Xverify:all): one method of each kind, each hook's effect as the
// program prints it, and each way a hook can fail (the program runs on, the
// call or value stays as it was, the reason is logged once).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "GameRun.hpp"
#include "JvmTestConfig.hpp"
#include "tests/support/ForEachJdk.hpp"

namespace mg::test {
namespace {

namespace fs = std::filesystem;

struct Row {
  const char* name;
  const char* printed;  // what the program prints with the hooks in
};

// The unhooked values are in the comments.
const Row kRows[] = {
    {"static entry argument", "14"},      // 10
    {"instance exit value", "1007"},      // 7
    {"final entry cancel", "cancelled"},  // hello player
    {"synchronized exit value", "10"},    // 1
    {"private entry argument", "400"},    // 300
    {"interface default exit value", "hooked shape of area 9.0"},
    {"interface static entry cancel", "42"},           // 1
    {"interface private exit value", "inner hooked"},  // inner
    {"interface default legacy entry", "4"},
    {"constructor entry argument", "40"},            // 4
    {"constructor exit receiver", "redirect+exit"},  // nobody
    {"constructor redirect with receiver", "true"},
    {"static initialiser entry and exit", "config 1"},
    {"long double array varargs", "3.0,6.0,4"},       // 2.0,4.0,4
    {"many ints array form", "108"},                  // 36
    {"switch try catch exit value", "120,99"},        // 20,-1
    {"redirect every call", "LOUD/LOUD"},             // QUIET/QUIET
    {"redirect second call", "70"},                   // 34
    {"redirect replaced argument", "9"},              // 2
    {"redirect interface call", "99"},                // 1
    {"redirect finally copies", "bodyX,caught7"},     // body7,caught7
    {"loaded JDK class exit value", "hooked octal"},  // 777
    {"throwing hook", "200"},
    {"pending exception hook", "2"},
    {"pending exception through env()", "2"},
    {"pending exception, hook filed in C", "2"},
    {"wrong type refused", "kept"},
    {"constructor cancel refused", "made"},
    {"reentrant hook", "3"},
};

void checkBehaviourHooks(const Jdk& jdk) {
  SCOPED_TRACE(jdk.version);
  GameSetup game;
  fs::copy_file(fs::path(kProbeBehaviour), game.modsDir() / "probe_behaviour.mgmod");
  const GameRun run = game.runProgram(jdk, kBehaviourTableJar, "hooked.Table", {"-Xverify:all"});
  EXPECT_FALSE(run.process.timedOut);
  EXPECT_EQ(run.process.exitCode, 0) << run.transcript();
  EXPECT_EQ(run.countOut("[Table] done"), 1u) << run.transcript();
  for (const char* crash : {"VerifyError", "ClassFormatError", "Exception in thread", "hs_err"}) {
    EXPECT_EQ(run.countOut(crash) + run.countErr(crash), 0u) << crash << "\n" << run.transcript();
  }
  for (const Row& row : kRows) {
    EXPECT_EQ(run.countOut(std::string("[Table] ") + row.name + ": " + row.printed), 1u) << row.name << "\n"
                                                                                         << run.transcript();
  }

  // Every hook of the table was accepted; those that cannot be were refused
  // with the reason when the class is loaded, or reported when it loads.
  EXPECT_EQ(run.countLog(": accepted"), 31u) << run.transcript();
  for (const char* refused : {
           "abstract method of a loaded class: refused: ",
           "static initialiser of an initialised class: refused: the class is already initialised",
           "no such method of a loaded class: refused: the class has no such method",
       }) {
    EXPECT_EQ(run.countLog(std::string("[ProbeBehaviour] INFO ") + refused), 1u) << refused << "\n" << run.transcript();
  }
  EXPECT_EQ(run.countLog("[ProbeBehaviour] INFO abstract method of a class not loaded: accepted"), 1u);
  const std::string module = "probe_behaviour.mgmod";
  for (const std::string& reported : {
           "ERROR Method hook of " + module + " on hooked/Shape.area()D not installed: ",
           "ERROR Entry hook of " + module +
               " on hooked/Targets.twice(I)I failed, its changes are dropped: threw "
               "probe behaviour hook failure",
           "ERROR Entry hook of " + module +
               " on hooked/Targets.pending(I)I left a Java exception pending; it was "
               "cleared and the hook's changes dropped",
           // The environment taken from mg::jvm::env(), and a hook filed
           // through the C table, which the loader checks itself.
           "ERROR Entry hook of " + module +
               " on hooked/Targets.pendingThroughEnv(I)I left a Java exception pending; it was "
               "cleared and the hook's changes dropped",
           "ERROR Entry hook of " + module +
               " on hooked/Targets.pendingFiledInC(I)I left a Java exception pending; it was "
               "cleared and the hook's changes dropped",
           "ERROR Entry hook of " + module +
               " on hooked/Targets.echo(Ljava/lang/String;)Ljava/lang/String; gave "
               "argument 0 a value that is no java/lang/String; the argument is left as it was",
           "ERROR Entry hook of " + module + " on hooked/Plain.<init>()V cannot cancel a constructor",
       }) {
    EXPECT_EQ(run.countLog(reported), 1u) << reported << "\n" << run.transcript();
  }

  // Hooks that only watch: the legacy entry hook on an interface's default
  // method, the constructor's entry (no receiver yet), the static
  // initialiser, and a hook that reaches its own method again.
  EXPECT_EQ(run.countLog("[ProbeBehaviour] INFO corners entered, receiver given"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("[ProbeBehaviour] INFO Box entry receiver null"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("[ProbeBehaviour] INFO Config static initialiser entered"), 1u) << run.transcript();
  EXPECT_EQ(run.countLog("[ProbeBehaviour] INFO Config static initialiser left"), 1u) << run.transcript();
  for (int level = 0; level <= 3; ++level) {
    EXPECT_EQ(run.countLog("[ProbeBehaviour] INFO depth entered at level " + std::to_string(level)), 1u) << level;
  }
}

TEST(BehaviourHooks, EveryKindOfMethodVerifiesAndShowsEachHooksEffect) { forEachInstalledJdk(checkBehaviourHooks); }

}  // namespace
}  // namespace mg::test
