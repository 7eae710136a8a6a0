// The five JNI entry points driven through a fake JVM. The agent is a
// process-wide singleton, so every scenario runs in a fresh child process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "agent/Agent.hpp"
#include "agent/JvmtiCompat.hpp"
#include "agent/StartCleanup.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "platform/LogSafeFileName.hpp"
#include "tests/agent/GameDir.hpp"
#include "tests/fixtures/Journal.hpp"
#include "tests/support/Subprocess.hpp"
#include "tests/support/FakeJvm.hpp"
#include "transform/class_transformer.hpp"

extern "C" {
jint Java_kestrune_MarrowgateAgent_nativeAgentInit(JNIEnv*, jclass, jobject, jobjectArray);
jint Java_nativeAgentInit(JNIEnv*, jclass, jobjectArray, jobject);
jint Java_kestrune_MarrowgateAgent_nativeAgentStart(JNIEnv*, jclass);
jint Java_nativeAgentStart(JNIEnv*, jclass);
void Java_kestrune_MarrowgateAgent_nativeCleanup(JNIEnv*, jclass);
}

namespace {
namespace fs = std::filesystem;
using mg::Agent::Agent;
using mg::test::FakeJvm;
using mg::test::GameDir;
using testing::ElementsAre;
using testing::HasSubstr;

// Runs `body` in a child process that exits through the normal exit path
// (static destructors included) and passes only if no expectation failed.
#define IN_FRESH_PROCESS(...)                               \
  do {                                                      \
    GTEST_FLAG_SET(death_test_style, "threadsafe");         \
    auto scenario = [&] { __VA_ARGS__; };                   \
    EXPECT_EXIT(                                            \
        {                                                   \
          scenario();                                       \
          std::fflush(stdout);                              \
          std::exit(::testing::Test::HasFailure() ? 1 : 0); \
        },                                                  \
        ::testing::ExitedWithCode(0), "");                  \
  } while (0)

jint init(FakeJvm& jvm, const GameDir& game) {
  jobjectArray args = jvm.newStringArray({"--username", "player", "--gameDir", game.path().string()});
  return Java_kestrune_MarrowgateAgent_nativeAgentInit(jvm.env(), nullptr, nullptr, args);
}

jint start(FakeJvm& jvm) { return Java_kestrune_MarrowgateAgent_nativeAgentStart(jvm.env(), nullptr); }
void cleanup(FakeJvm& jvm) { Java_kestrune_MarrowgateAgent_nativeCleanup(jvm.env(), nullptr); }

std::vector<std::string> agentLines(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind("[Marrowgate] ", 0) == 0) out.push_back(l.substr(13));
  }
  return out;
}

TEST(EntryPoints, InitAttachesWithThreeCallbacksAndThreeEventsInOrder) {
  IN_FRESH_PROCESS({
    GameDir game;
    FakeJvm jvm;
    ASSERT_EQ(init(jvm, game), 0);

    Agent& agent = Agent::instance();
    EXPECT_EQ(agent.context_.gameDir, game.path());
    EXPECT_EQ(agent.jvm_, jvm.vm());
    EXPECT_EQ(agent.jvmti_, jvm.jvmti());
    EXPECT_EQ(agent.env_, jvm.env());
    EXPECT_THAT(jvm.getEnvVersions(), ElementsAre(0x30150000));

    auto tables = jvm.callbackTables();
    ASSERT_EQ(tables.size(), 1u);
    EXPECT_EQ(tables[0].size, 312);
    auto header = tables[0].header();
    EXPECT_EQ(header.VMInit, &Agent::vmInit);
    EXPECT_EQ(header.VMDeath, &Agent::vmDeath);
    EXPECT_EQ(header.ClassFileLoadHook, &ClassTransformer::classFileLoadHook);
    for (std::size_t slot = 0; slot < 39; ++slot) {
      if (slot == 0 || slot == 1 || slot == 4) continue;
      EXPECT_TRUE(tables[0].slotIsNull(slot)) << "slot " << slot;
    }
    auto modes = jvm.notificationModes();
    ASSERT_EQ(modes.size(), 3u);
    const jvmtiEvent order[] = {JVMTI_EVENT_CLASS_FILE_LOAD_HOOK, JVMTI_EVENT_VM_INIT, JVMTI_EVENT_VM_DEATH};
    for (std::size_t i = 0; i < 3; ++i) {
      EXPECT_EQ(modes[i].mode, JVMTI_ENABLE);
      EXPECT_EQ(modes[i].event, order[i]);
      EXPECT_EQ(modes[i].thread, nullptr);
    }
    EXPECT_EQ(jvm.addCapabilitiesCalls(), 0);

    // One logger "Marrowgate" at Info, shared with the provider, writing to the file.
    EXPECT_EQ(agent.logger_->level(), mg::logging::Level::Info);
    EXPECT_EQ(mg::logging::LoggerManager::instance().provider().get("Marrowgate"), agent.logger_);
    EXPECT_THAT(agentLines(game.logLinesUntil("Logging initialized")),
                ElementsAre("INFO Marrowgate loaded", "INFO Logging initialized"));
    const std::string today = fs::path(game.logFiles().at(0)).filename().string();
    EXPECT_THAT(today, testing::MatchesRegex("Marrowgate_[0-9]{4}-[0-9]{2}-[0-9]{2}_1\\.log"));

    // The JVM calls the hook through the registered pointer: a target class
    // comes back as a copy in JVMTI memory. (The log lines above are on the
    // console by now, so they cannot mix into the captured output.)
    const unsigned char bytes[] = {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x41};
    jint newLength = 0;
    unsigned char* newBytes = nullptr;
    testing::internal::CaptureStdout();
    header.ClassFileLoadHook(jvm.jvmti(), jvm.env(), nullptr, nullptr, "net/minecraft/client/Minecraft", nullptr,
                             sizeof bytes, bytes, &newLength, &newBytes);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "[Marrowgate] Transforming class: net/minecraft/client/Minecraft\n"
              "[Marrowgate] Successfully copied class (no transformation applied)\n");
    ASSERT_EQ(newLength, static_cast<jint>(sizeof bytes));
    ASSERT_NE(newBytes, nullptr);
    EXPECT_EQ(std::memcmp(newBytes, bytes, sizeof bytes), 0);
    EXPECT_EQ(jvm.allocationSize(newBytes), static_cast<jlong>(sizeof bytes));
  });
}

TEST(EntryPoints, SecondInitKeepsTheAgentAndAttachesAgain) {
  IN_FRESH_PROCESS({
    GameDir first;
    GameDir second;
    FakeJvm jvm;
    ASSERT_EQ(init(jvm, first), 0);
    ASSERT_EQ(init(jvm, second), 0);
    EXPECT_EQ(Agent::instance().context_.gameDir, first.path());
    EXPECT_EQ(jvm.getEnvVersions().size(), 2u);
    EXPECT_EQ(jvm.callbackTables().size(), 2u);
    EXPECT_FALSE(fs::exists(second.path() / "logs"));
  });
}

TEST(EntryPoints, AttachFailuresLogAtErrorAndReturnTheirResult) {
  struct Case {
    const char* what;
    void (*setUp)(FakeJvm&);
    jint result;
    const char* line;
  };
  const Case cases[] = {
      {"no JavaVM", [](FakeJvm& j) { j.setGetJavaVmResult(JNI_ERR); }, 1, "ERROR Unable to get JavaVM from JNIEnv"},
      {"JDK 17 refuses JVMTI 21", [](FakeJvm& j) { j.setJvmtiOffer(FakeJvm::JvmtiOffer::Jdk17); }, -1,
       "ERROR Unable to access JVMTI"},
      {"null JVMTI environment", [](FakeJvm& j) { j.setJvmtiOffer(FakeJvm::JvmtiOffer::NullEnv); }, -1,
       "ERROR Unable to access JVMTI"},
      {"callbacks refused", [](FakeJvm& j) { j.setSetEventCallbacksResult(JVMTI_ERROR_ILLEGAL_ARGUMENT); }, -1,
       "ERROR Unable to set JVMTI callbacks!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IN_FRESH_PROCESS({
      GameDir game({"single_a"});
      FakeJvm jvm;
      c.setUp(jvm);
      EXPECT_EQ(init(jvm, game), c.result);
      EXPECT_THAT(agentLines(game.logLinesUntil(c.line)), ElementsAre(c.line));
      EXPECT_TRUE(jvm.notificationModes().empty());
      // The logger exists, so the mods can still run without class watching.
      EXPECT_EQ(start(jvm), 0);
      cleanup(jvm);
      EXPECT_THAT(mg::fixture::journalTake(), ElementsAre(HasSubstr("gameDir:"), "start:single_a", "stop:single_a"));
    });
  }
}

TEST(EntryPoints, LoggerFailureReturnsOneAndLaterCallsDoNotCrash) {
  IN_FRESH_PROCESS({
    GameDir game({"single_a"});
    mg::test::writeFile(game.path() / "logs", "a file where the log folder should be");
    FakeJvm jvm;
    testing::internal::CaptureStderr();
    EXPECT_EQ(init(jvm, game), 1);
    EXPECT_EQ(start(jvm), 2);
    cleanup(jvm);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("[MarrowgateCore] Logger initialization failed: "));
    EXPECT_THAT(err, HasSubstr((game.path() / "logs").string()));
    EXPECT_TRUE(jvm.getEnvVersions().empty());
    EXPECT_TRUE(jvm.callbackTables().empty());
    EXPECT_TRUE(mg::fixture::journalTake().empty());
  });
}

TEST(EntryPoints, AgentThatCannotBeBuiltReportsTheDirectoryAndCanBeRetried) {
  IN_FRESH_PROCESS({
    mg::test::TempDir dir;
    FakeJvm jvm;
    jobjectArray args = jvm.newStringArray({"--gameDir", dir.path().string()});
    testing::internal::CaptureStderr();
    EXPECT_EQ(Java_kestrune_MarrowgateAgent_nativeAgentInit(jvm.env(), nullptr, nullptr, args), 2);
    EXPECT_EQ(start(jvm), 2);
    cleanup(jvm);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(err, HasSubstr("cannot read '" + (dir.path() / "mods").string() + "': No such file or directory"));
    EXPECT_THAT(err, HasSubstr("Agent not initialized"));

    fs::create_directories(dir.path() / "mods");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Java_kestrune_MarrowgateAgent_nativeAgentInit(jvm.env(), nullptr, nullptr, args), 0);
    EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("FATAL: Could not locate API"));
  });
}

// Modules load in byte-wise order of their file names ("B" before "a"),
// whatever order the agent's map holds them in; stopping runs in reverse.
TEST(EntryPoints, StartLoadsModulesByFileNameAndCleanupStopsThemInReverse) {
  IN_FRESH_PROCESS({
    GameDir game;
    game.addModule("single_a", "c.mgmod");
    game.addModule("two_mods", "B.mgmod");
    game.addModule("single_b", "a.mgmod");
    FakeJvm jvm;
    ASSERT_EQ(init(jvm, game), 0);
    std::vector<std::string> mapOrder;
    for (const auto& entry : Agent::instance().mods_) mapOrder.push_back(entry.first);
    // Otherwise this layout shows nothing: pick other names.
    ASSERT_NE(mapOrder, (std::vector<std::string>{"B.mgmod", "a.mgmod", "c.mgmod"}));

    EXPECT_EQ(start(jvm), 0);
    cleanup(jvm);
    EXPECT_THAT(mg::fixture::journalTake(),
                testing::IsSupersetOf({"start:alpha", "start:beta", "start:single_b", "start:single_a"}));
    auto lines = agentLines(game.logLinesUntil("Mods stopped"));
    EXPECT_THAT(lines, ElementsAre("INFO Marrowgate loaded", "INFO Logging initialized", "INFO Loading mods...",
                                   "INFO Mods loaded: 4, Starting", "INFO Starting alpha, Version: 1.0",
                                   "INFO Starting beta, Version: 2.0", "INFO Starting single_b, Version: 1.0",
                                   "INFO Starting single_a, Version: 1.0", "INFO Clearing up...", "INFO Mods stopped"));
  });
}

TEST(EntryPoints, StartWithoutModulesStillStartsAndLogsZero) {
  for (bool withApi : {true, false}) {
    SCOPED_TRACE(withApi ? "API library only" : "no API library");
    IN_FRESH_PROCESS({
      GameDir game({}, withApi);
      FakeJvm jvm;
      ASSERT_EQ(init(jvm, game), 0);
      EXPECT_EQ(start(jvm), 0);
      EXPECT_THAT(agentLines(game.logLinesUntil("Mods loaded")),
                  ElementsAre("INFO Marrowgate loaded", "INFO Logging initialized", "INFO Loading mods...",
                              "INFO Mods loaded: 0, Starting"));
    });
  }
}

std::vector<std::string> only(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& l : lines) {
    if (l.rfind(prefix, 0) == 0) out.push_back(l);
  }
  return out;
}

// A failing mod fails alone: each failure names the mod and its module file,
// only mods whose start() returned are stopped, and "Mods stopped" comes last.
TEST(EntryPoints, FailingModIsNamedAndOnlyStartedModsAreStopped) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> modules;  // fixture (nullptr: no library) -> file name
    jint startResult;
    std::vector<std::string> errors;  // each followed by what the file's path and the reason make
    std::vector<std::string> stops;
    std::vector<std::string> notStarted;  // the WARN line naming what never started
  };
  const Case cases[] = {
      {"module that cannot be opened, after another was loaded",
       {{"single_a", "a.mgmod"}, {nullptr, "b.mgmod"}, {"single_b", "c.mgmod"}},
       2,
       {"ERROR Could not open mod module b.mgmod: {b}: invalid ELF header"},
       {},
       {"WARN Mods not started: single_a ({a}), {c}"}},
      {"factory returning no object",
       {{"faulty_nullresult", "a.mgmod"}},
       2,
       {"ERROR Loading mod module a.mgmod failed: a mod factory returned no object"},
       {},
       {"WARN Mods not started: before ({a})"}},
      // Whatever a mod throws, the line names the module file, and the mod
      // once it has told its name.
      {"factory throwing an int",
       {{"faulty_factory_int", "a.mgmod"}},
       2,
       {"ERROR Loading mod module a.mgmod failed: an exception of type int (not a std::exception)"},
       {},
       {"WARN Mods not started: before ({a})"}},
      {"name() throwing an int",
       {{"faulty_name_int", "a.mgmod"}},
       2,
       {"ERROR Loading mod module a.mgmod failed: an exception of type int (not a std::exception)"},
       {},
       {"WARN Mods not started: before ({a})"}},
      {"version() throwing an int",
       {{"faulty_version_int", "a.mgmod"}},
       2,
       {"ERROR Loading mod module a.mgmod failed: faulty: an exception of type int (not a std::exception)"},
       {},
       {"WARN Mods not started: before ({a})"}},
      {"start throwing an int",
       {{"faulty_start_int", "a.mgmod"}},
       2,
       {"ERROR Starting mods failed: faulty ({a}): an exception of type int (not a std::exception)"},
       {"stop:before"},
       {"WARN Mods not started: after ({a})"}},
      // A line feed in a file name would otherwise begin a forged log line.
      {"module file name holding control characters",
       {{nullptr, "b\n2026-12-13 [Marrowgate] INFO \t\x1B.mgmod"}},
       2,
       {"ERROR Could not open mod module b\\n2026-12-13 [Marrowgate] INFO \\t\\x1B.mgmod: {b}: invalid ELF header"},
       {},
       {}},
      {"start that throws",
       {{"single_a", "a.mgmod"}, {"faulty_start", "b.mgmod"}},
       2,
       {"ERROR Starting mods failed: faulty ({b}): start failed: faulty"},
       {"stop:before", "stop:single_a"},
       {"WARN Mods not started: after ({b})"}},
      {"stop that throws",
       {{"faulty_stop", "a.mgmod"}, {"single_b", "b.mgmod"}},
       0,
       {"ERROR Stopping mods failed: faulty ({a}): stop failed: faulty"},
       {"stop:single_b", "stop:after", "stop:faulty", "stop:before"},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IN_FRESH_PROCESS({
      GameDir game;
      std::map<std::string, std::string> paths;
      for (const auto& [fixture, file] : c.modules) {
        const fs::path path = fixture ? game.addModule(fixture, file) : game.mods() / file;
        if (!fixture) mg::test::writeFile(path, std::string(4096, 'x'));
        paths[std::string("{") + file[0] + "}"] = mg::platform::logSafeFileName(path.string());
      }
      FakeJvm jvm;
      ASSERT_EQ(init(jvm, game), 0);
      EXPECT_EQ(start(jvm), c.startResult);
      mg::fixture::journalTake();
      cleanup(jvm);
      EXPECT_EQ(only(mg::fixture::journalTake(), "stop:"), c.stops);

      const auto withPaths = [&paths](const std::vector<std::string>& texts) {
        std::vector<std::string> out;
        for (std::string e : texts) {
          for (const auto& [key, path] : paths) {
            for (auto at = e.find(key); at != std::string::npos; at = e.find(key)) e.replace(at, key.size(), path);
          }
          out.push_back(e);
        }
        return out;
      };
      const auto lines = agentLines(game.logLinesUntil("Mods stopped"));
      EXPECT_EQ(only(lines, "ERROR"), withPaths(c.errors));
      EXPECT_EQ(only(lines, "WARN Mods not started"), withPaths(c.notStarted));
      EXPECT_EQ(lines.back(), "INFO Mods stopped");
    });
  }
}

// What the log files hold at this moment, without waiting for the worker.
std::string logFilesNow(const GameDir& game) {
  std::string all;
  if (!fs::exists(game.path() / "logs")) return all;
  for (const auto& entry : fs::directory_iterator(game.path() / "logs")) all += mg::test::readFile(entry.path());
  return all;
}

// The Java side prints "see the log" as soon as a call reports a failure: the
// logged reason must already be written when the call returns.
TEST(EntryPoints, FailureIsInTheLogFileWhenTheCallReturns) {
  IN_FRESH_PROCESS({
    GameDir game;
    mg::test::writeFile(game.mods() / "broken.mgmod", std::string(4096, 'x'));
    FakeJvm jvm;
    jvm.setJvmtiOffer(FakeJvm::JvmtiOffer::Jdk17);
    ASSERT_EQ(init(jvm, game), -1);
    EXPECT_THAT(logFilesNow(game), HasSubstr("ERROR Unable to access JVMTI\n"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(start(jvm), 2);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_THAT(logFilesNow(game), HasSubstr("ERROR Could not open mod module"));
    // The player is told which file holds the reason.
    const std::string logFile = game.logFiles().at(0);
    EXPECT_THAT(err, HasSubstr("[Marrowgate] The reason is in the log file " + logFile + "\n"));
  });
}

// Mistakes that would otherwise pass unnoticed are told at Warn (or in the
// open failure), naming the module file.
TEST(EntryPoints, SilentMistakesAreNamedInTheLog) {
  struct Case {
    const char* what;
    std::vector<std::pair<const char*, const char*>> modules;
    std::string line;  // {a}, {b}: the paths of the module files a.mgmod, b.mgmod
  };
  const Case cases[] = {
      {"a module that registers no mods",
       {{"no_section", "a.mgmod"}},
       "WARN Module {a} registers no mods: was the registration macro used?"},
      {"two mods with the same name",
       {{"single_a", "a.mgmod"}, {"single_a", "b.mgmod"}},
       "WARN Two mods are named single_a: {a} and {b}"},
      {"an unresolved C++ symbol",
       {{"unresolved_cxx", "a.mgmod"}},
       "ERROR Could not open mod module a.mgmod: {a}: undefined symbol: _ZN4mgfx7nowhereEi (mgfx::nowhere(int))"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IN_FRESH_PROCESS({
      GameDir game;
      std::string line = c.line;
      for (const auto& [fixture, file] : c.modules) {
        const std::string path = game.addModule(fixture, file).string();
        const std::string key = std::string("{") + file[0] + "}";
        if (auto at = line.find(key); at != std::string::npos) line.replace(at, key.size(), path);
      }
      FakeJvm jvm;
      ASSERT_EQ(init(jvm, game), 0);
      start(jvm);
      cleanup(jvm);
      EXPECT_THAT(agentLines(game.logLinesUntil("Mods stopped")), testing::Contains(line));
    });
  }
}

// A stop() that never returns: the clean-up call returns within its bound,
// names the hanging mod and the mod it kept from stopping, and the process
// still exits normally with that stop() running (the mods are not deleted
// under it).
TEST(EntryPoints, HangingStopIsNamedAndCleanUpReturnsWithinItsBound) {
  IN_FRESH_PROCESS({
    GameDir game({"hanging_stop"});
    FakeJvm jvm;
    ASSERT_EQ(init(jvm, game), 0);
    ASSERT_EQ(start(jvm), 0);
    const auto began = std::chrono::steady_clock::now();
    mg::Agent::cleanUpMods(std::chrono::milliseconds(300));
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(5));
    const std::string module = (game.mods() / "hanging_stop.mgmod").string();
    const std::vector<std::string> expected{"INFO Clearing up...",
                                            "ERROR Stopping mods failed: hangs (" + module +
                                                "): stop() has not returned after 0.3 s; the game exits without it",
                                            "ERROR Mods not stopped: earlier (" + module + ")"};
    EXPECT_THAT(agentLines(game.logLinesUntil("Mods not stopped")), testing::IsSupersetOf(expected));
    EXPECT_THAT(mg::fixture::journalTake(), testing::Not(testing::Contains("stop:earlier")));
  });
}

// The process exits while the start call is inside a slow factory, as when
// the game is closed during start-up by a driver that does not wait: the
// exit must destroy nothing the call returns into. The driver loads the
// library at run time, as the JVM does, so its own exit handler (which
// waits for the factory to return) runs after the library's static objects
// are gone.
TEST(EntryPoints, ExitWhileAFactoryRunsIsClean) {
  GameDir game({"slow_factory"});
  const auto result = mg::test::runProcess({MG_EXIT_DURING_CALL_PATH, MG_AGENT_LIBRARY_PATH, game.path().string()},
                                           game.path(), game.path(), std::chrono::seconds(60));
  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.signal, 0) << result.err;
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_THAT(result.out, HasSubstr("factory entered"));
  EXPECT_THAT(result.err, testing::Not(HasSubstr("pure virtual")));
}

// At exit the mods are deleted (not stopped) while the static objects of the
// modules that made them are still alive.
TEST(EntryPoints, ModsAreDeletedAtExitBeforeTheirModulesGlobals) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        [] {
          GameDir game({"exit_order"});
          FakeJvm jvm;
          if (init(jvm, game) != 0 || start(jvm) != 0) std::exit(1);
          cleanup(jvm);
        }();
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "exit_order: module global still alive");
}

}  // namespace
