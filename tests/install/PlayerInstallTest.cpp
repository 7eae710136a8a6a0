// A player's install, end to end, as the README tells a player to do it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/JdkDiscovery.hpp"
#include "tests/support/Subprocess.hpp"
#include "tests/support/TempDir.hpp"

namespace mg::test {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

// Splits a command line the way a shell would for what the install command
// prints: words separated by blanks, a double-quoted stretch kept whole.
std::vector<std::string> splitArguments(const std::string& line) {
  std::vector<std::string> words;
  std::string word;
  bool quoted = false;
  bool inWord = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      inWord = true;
    } else if (c == ' ' && !quoted) {
      if (inWord) words.push_back(word);
      word.clear();
      inWord = false;
    } else {
      word += c;
      inWord = true;
    }
  }
  if (inWord) words.push_back(word);
  return words;
}

std::string logFiles(const fs::path& logsDir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logsDir, ec)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::string all;
  for (const auto& f : files) all += readFile(f);
  return all;
}

// Sets an environment variable for one scope; the JVM inherits it.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old, hadOld_ = true;
    setenv(name, value, 1);
  }
  ~ScopedEnv() {
    if (hadOld_) {
      setenv(name_, old_.c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::string old_;
  bool hadOld_ = false;
};

// One install for the whole suite: the runtime component into a prefix, then
// its install command into a game directory whose name has a space in it.
class PlayerInstall : public testing::Test {
 protected:
  struct Installed {
    TempDir temp;
    fs::path prefix;
    fs::path game;
    ProcessResult install;
    ProcessResult command;
  };

  static void SetUpTestSuite() {
    installed_ = std::make_unique<Installed>();
    auto& in = *installed_;
    in.prefix = in.temp / "prefix";
    in.game = in.temp / "my game";
    fs::create_directories(in.temp / "capture");
    in.install = runProcess({MG_CMAKE_COMMAND, "--install", MG_BUILD_DIR, "--config", MG_BUILD_CONFIG, "--component",
                             "runtime", "--prefix", in.prefix.string()},
                            in.temp.path(), in.temp / "capture", std::chrono::seconds(120));
    if (in.install.exitCode != 0) return;
    in.command = installInto(in.game, true);
  }

  static ProcessResult installInto(const fs::path& game, bool examples) {
    auto& in = *installed_;
    std::vector<std::string> argv{(in.prefix / "bin" / "marrowgate-install-game").string()};
    if (examples) argv.push_back("--examples");
    argv.push_back(game.string());
    return runProcess(argv, in.temp.path(), in.temp / "capture", std::chrono::seconds(60));
  }

  static const fs::path& temp() { return installed_->temp.path(); }
  static const std::string& installOutput() { return installed_->command.out; }
  static void TearDownTestSuite() { installed_.reset(); }

  void SetUp() override {
    ASSERT_EQ(installed_->install.exitCode, 0) << installed_->install.out << installed_->install.err;
    ASSERT_EQ(installed_->command.exitCode, 0) << installed_->command.out << installed_->command.err;
  }

  static const fs::path& game() { return installed_->game; }

  // The JVM arguments: the last line the install command printed.
  static std::vector<std::string> printedJvmArguments() {
    const auto out = lines(installed_->command.out);
    return out.empty() ? std::vector<std::string>{} : splitArguments(out.back());
  }

  // Starts the stand-in game in the game directory, as a launcher would.
  static ProcessResult runGame(const Jdk& jdk) {
    std::vector<std::string> argv{jdk.java.string()};
    for (auto& a : printedJvmArguments()) argv.push_back(a);
    for (const char* a : {"-cp", MG_GAME_JAR, "net.minecraft.client.main.Main", "--gameDir"}) argv.push_back(a);
    argv.push_back(game().string());
    return runProcess(argv, game(), installed_->temp / "capture", std::chrono::seconds(120));
  }

  static const Jdk* newestJdk() { return installedJdks().empty() ? nullptr : &installedJdks().back(); }

 private:
  static inline std::unique_ptr<Installed> installed_;
};

TEST_F(PlayerInstall, LaysOutTheModsFolderAndPrintsTheJvmArguments) {
  std::vector<std::string> mods;
  for (const auto& entry : fs::directory_iterator(game() / "mods")) mods.push_back(entry.path().filename());
  std::sort(mods.begin(), mods.end());
  EXPECT_EQ(mods,
            (std::vector<std::string>{"CheerMod.mgmod", "GameHooksMod.mgmod", "GreeterLibMod.mgmod", "HelloMod.mgmod",
                                      "LoggingMod.mgmod", "Marrowgate.mgmod", "MarrowgateApi.mgmod"}));
  EXPECT_EQ(printedJvmArguments(), (std::vector<std::string>{"-javaagent:" + (game() / "marrowgate-agent.jar").string(),
                                                             "--enable-native-access=ALL-UNNAMED"}));
  EXPECT_TRUE(fs::is_regular_file(game() / "marrowgate-agent.jar"));
  const auto out = lines(installOutput());
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(
      out.front(),
      "Marrowgate is installed in " + (game() / "mods").string() +
          " (Marrowgate.mgmod MarrowgateApi.mgmod CheerMod.mgmod GameHooksMod.mgmod GreeterLibMod.mgmod HelloMod.mgmod "
          "LoggingMod.mgmod).");
  EXPECT_EQ(installOutput().find("Other mods"), std::string::npos) << installOutput();
}

// Installing again over a game that has mods of its own: what the command put
// there and what it found are listed apart, and the player's file is kept.
TEST_F(PlayerInstall, ReinstallListsTheModsItFoundApart) {
  const fs::path game = temp() / "played game";
  fs::create_directories(game / "mods");
  writeFile(game / "mods" / "TickMod.mgmod", "the player's own");

  struct Case {
    bool examples;
    const char* installedList;
    const char* foundList;
  };
  const Case cases[] = {
      {true,
       "Marrowgate.mgmod MarrowgateApi.mgmod CheerMod.mgmod GameHooksMod.mgmod GreeterLibMod.mgmod HelloMod.mgmod "
       "LoggingMod.mgmod",
       "TickMod.mgmod"},
      {false, "Marrowgate.mgmod MarrowgateApi.mgmod",
       "CheerMod.mgmod GameHooksMod.mgmod GreeterLibMod.mgmod HelloMod.mgmod LoggingMod.mgmod TickMod.mgmod"},
  };
  for (const auto& c : cases) {
    const ProcessResult run = installInto(game, c.examples);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    const auto out = lines(run.out);
    ASSERT_GE(out.size(), 2u) << run.out;
    EXPECT_EQ(out[0], "Marrowgate is installed in " + (game / "mods").string() + " (" + c.installedList + ").");
    EXPECT_EQ(out[1], std::string("Other mods found there, kept as they are: ") + c.foundList + ".");
  }
  EXPECT_EQ(readFile(game / "mods" / "TickMod.mgmod"), "the player's own");
}

// The game runs from the laid-out directory; a mod's lines reach the game's
// log file under the mod's own name, and the loader's level can be raised
// for the run to show each module as it is loaded.
TEST_F(PlayerInstall, GameRunsWithModsLoggingToTheGamesLogFile) {
  const Jdk* jdk = newestJdk();
  if (jdk == nullptr) GTEST_SKIP() << "no JDK found";
  ProcessResult run;
  {
    ScopedEnv level("MARROWGATE_LOG_LEVEL", "trace");
    run = runGame(*jdk);
  }
  const std::string transcript = "--- stdout\n" + run.out + "--- stderr\n" + run.err;
  EXPECT_EQ(run.exitCode, 0) << transcript;
  EXPECT_NE(run.out.find("[Game] Stand-in game exiting"), std::string::npos) << transcript;
  EXPECT_NE(run.out.find("HelloMod started"), std::string::npos) << transcript;

  const std::string log = logFiles(game() / "logs");
  for (const char* line : {"[Marrowgate] TRACE Loading mod: LoggingMod.mgmod\n",
                           "[LoggingMod] INFO LoggingMod started\n", "[LoggingMod] INFO LoggingMod stopped\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\n--- log\n" << log << transcript;
  }
}

TEST_F(PlayerInstall, UnknownLogLevelIsReportedAndIgnored) {
  const Jdk* jdk = newestJdk();
  if (jdk == nullptr) GTEST_SKIP() << "no JDK found";
  ProcessResult run;
  {
    ScopedEnv level("MARROWGATE_LOG_LEVEL", "loud");
    run = runGame(*jdk);
  }
  EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("[MarrowgateCore] Ignoring MARROWGATE_LOG_LEVEL='loud'"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("[Marrowgate] INFO Mods loaded: 5, Starting"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("TRACE"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace mg::test
