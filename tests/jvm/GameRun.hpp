#pragma once
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/JdkDiscovery.hpp"
#include "tests/support/Subprocess.hpp"
#include "tests/support/TempDir.hpp"

namespace mg::test {

// What one run of the stand-in game printed and logged.
struct GameRun {
  ProcessResult process;
  std::vector<std::string> outLines;
  std::vector<std::string> errLines;
  std::vector<std::string> logFileLines;  // every Marrowgate_*.log in the logs directory

  // Mods and the agent print on stdout from different threads, and a line
  // written in pieces can have another thread's line inside it. The readers
  // below rely only on lines that are written whole, or on the log file,
  // which the log worker alone writes.

  // The text of the log file's lines, after the level.
  std::vector<std::string> logFileTexts() const;
  // Whether stdout holds every line of the log file, whole and in order.
  bool consoleHoldsLogFileLines() const;
  // Names from "[Marrowgate] Transforming class: <name>".
  std::vector<std::string> transformedClasses() const;
  // Names from the log file's "Starting <name>, Version: <v>", in order.
  std::vector<std::string> startedMods() const;
  // Names from the probe mods' "[Probe] <name> <what>" lines, in order.
  std::vector<std::string> probeLines(const std::string& what) const;
  std::size_t countOut(const std::string& needle) const;
  std::size_t countErr(const std::string& needle) const;
  // Lines of the log file holding `needle`.
  std::size_t countLog(const std::string& needle) const;
  // Both streams, for failure messages.
  std::string transcript() const;
};

// A game directory in a temporary folder: mods/ holds the agent library, the
// API library, the two probe modules and every example mod. Its name has a
// space in it, as players' folders often do.
class GameSetup {
 public:
  explicit GameSetup(const std::string& dirName = "game dir");

  const std::filesystem::path& gameDir() const { return gameDir_; }
  std::filesystem::path modsDir() const { return gameDir_ / "mods"; }

  // java [jvm options] -javaagent:<jar> -cp <game jar> net.minecraft.client.main.Main [game args] --gameDir <dir>
  GameRun run(const Jdk& jdk, const std::vector<std::string>& jvmOptions = {},
              const std::vector<std::string>& gameArgs = {}, const ProcessOptions& options = {}) const;
  // The same with another program: java [jvm options] -javaagent:<jar> -cp <jar> <main class> --gameDir <dir>
  GameRun runProgram(const Jdk& jdk, std::string_view jar, std::string_view mainClass,
                     const std::vector<std::string>& jvmOptions = {}) const;

 private:
  GameRun run_(const Jdk& jdk, std::string_view jar, std::string_view mainClass,
               const std::vector<std::string>& jvmOptions, const std::vector<std::string>& gameArgs,
               const ProcessOptions& options) const;

  TempDir temp_;
  std::filesystem::path gameDir_;
};

}  // namespace mg::test
