/*
 * Builds a throwaway game directory, launches a JVM on it with the agent attached, and answers
 * questions about what that run printed and logged. The GameSetup constructor fills the
 * directory's mods folder with the agent, API, probe and example mod libraries. run and runProgram
 * both go through run_, which puts together the java command line, waits for the process, and
 * stores its stdout, stderr and log file lines in a GameRun. Each GameRun query works only on
 * those stored lines: counting lines that contain a text, pulling the agent's own log messages
 * out, and listing started mods, transformed classes or probe reports.
 */
#include "GameRun.hpp"

#include <algorithm>
#include <regex>
#include <sstream>

#include "JvmTestConfig.hpp"

namespace mg::test {

namespace fs = std::filesystem;

namespace {

// Uses std::getline, so newline characters are dropped and a last line without a newline is still
// kept. Empty text gives an empty vector.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// Matches one whole agent log line: a date, a time, the [Marrowgate] tag, a level, then the
// message. Capture group 2 is the message. Lines from mods carry their own tags, so this does not
// match them.
const std::regex& agentLinePattern() {
  static const std::regex pattern(
      R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2} \[Marrowgate\] (TRACE|DEBUG|INFO|WARN|ERROR) (.*)$)");
  return pattern;
}

// The error_code overload means that a missing or unreadable logs directory gives no lines instead
// of throwing. Only files named Marrowgate_*.log are read.
std::vector<std::string> readLogFiles(const fs::path& logsDir) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(logsDir, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("Marrowgate_", 0) == 0 && entry.path().extension() == ".log") files.push_back(entry.path());
  }
  // Sorting by path puts the files, and so their lines, in file-name order.
  std::sort(files.begin(), files.end());
  std::vector<std::string> lines;
  for (const auto& f : files) {
    for (auto& line : splitLines(readFile(f))) lines.push_back(std::move(line));
  }
  return lines;
}

// Keeps the source file name and replaces any file of that name already in dir.
void copyInto(std::string_view file, const fs::path& dir) {
  const fs::path from(file);
  fs::copy_file(from, dir / from.filename(), fs::copy_options::overwrite_existing);
}

// Counts lines, not occurrences: a line that holds the needle twice counts once.
std::size_t count(const std::vector<std::string>& lines, const std::string& needle) {
  return static_cast<std::size_t>(std::count_if(
      lines.begin(), lines.end(), [&](const std::string& l) { return l.find(needle) != std::string::npos; }));
}

}  // namespace

// regex_match must cover the whole line, so only the agent's own lines pass. Their messages come
// back in log order.
std::vector<std::string> GameRun::logFileTexts() const {
  std::vector<std::string> texts;
  std::smatch m;
  for (const auto& l : logFileLines) {
    if (std::regex_match(l, m, agentLinePattern())) texts.push_back(m[2].str());
  }
  return texts;
}

// Checks that every log file line shows up in stdout, each followed by a newline, in the same
// order. Each search starts just past the previous match, so a line that is missing or out of
// order gives false. With no log lines the result is true.
bool GameRun::consoleHoldsLogFileLines() const {
  std::size_t from = 0;
  for (const auto& l : logFileLines) {
    const std::size_t at = process.out.find(l + "\n", from);
    if (at == std::string::npos) return false;
    from = at + l.size() + 1;
  }
  return true;
}

// Collects the text after the marker on each stdout line, in order. Duplicates are kept.
std::vector<std::string> GameRun::transformedClasses() const {
  const std::string marker = "[Marrowgate] Transforming class: ";
  std::vector<std::string> names;
  for (const auto& l : outLines) {
    const std::size_t at = l.find(marker);
    if (at != std::string::npos) names.push_back(l.substr(at + marker.size()));
  }
  return names;
}

// Reads mod names from the agent's log file messages of the form "Starting <name>, Version: ...",
// not from stdout.
std::vector<std::string> GameRun::startedMods() const {
  static const std::regex starting(R"(^Starting (.*), Version: .*$)");
  std::vector<std::string> names;
  std::smatch m;
  for (const auto& text : logFileTexts()) {
    if (std::regex_match(text, m, starting)) names.push_back(m[1].str());
  }
  return names;
}

// what is put into the pattern as it is. A stdout line ending in "[Probe] <name> <what>" yields
// <name>, the run of non-space characters before what.
std::vector<std::string> GameRun::probeLines(const std::string& what) const {
  const std::regex probe("\\[Probe\\] (\\S+) " + what + "$");
  std::vector<std::string> names;
  std::smatch m;
  for (const auto& l : outLines) {
    if (std::regex_search(l, m, probe)) names.push_back(m[1].str());
  }
  return names;
}

std::size_t GameRun::countOut(const std::string& needle) const { return count(outLines, needle); }
std::size_t GameRun::countErr(const std::string& needle) const { return count(errLines, needle); }
std::size_t GameRun::countLog(const std::string& needle) const { return count(logFileLines, needle); }

// A failure message built from the exit code, the signal, a timeout flag and both full output
// streams.
std::string GameRun::transcript() const {
  return "--- exit " + std::to_string(process.exitCode) + ", signal " + std::to_string(process.signal) +
         (process.timedOut ? ", timed out" : "") + "\n--- stdout\n" + process.out + "--- stderr\n" + process.err;
}

// The game directory sits inside the temporary directory under dirName, with its mods folder
// created and filled before any run.
GameSetup::GameSetup(const std::string& dirName) : gameDir_(temp_.path() / dirName) {
  const fs::path mods = gameDir_ / "mods";
  fs::create_directories(mods);
  for (auto file : {kAgentLibrary, kApiLibrary, kProbePair, kProbeSingle}) copyInto(file, mods);
  for (auto file : kExampleMods) copyInto(file, mods);
}

GameRun GameSetup::run(const Jdk& jdk, const std::vector<std::string>& jvmOptions,
                       const std::vector<std::string>& gameArgs, const ProcessOptions& options) const {
  return run_(jdk, kGameJar, "net.minecraft.client.main.Main", jvmOptions, gameArgs, options);
}

GameRun GameSetup::runProgram(const Jdk& jdk, std::string_view jar, std::string_view mainClass,
                              const std::vector<std::string>& jvmOptions) const {
  // Runs a chosen jar and main class with no game arguments and default process options. run_
  // still appends --gameDir.
  return run_(jdk, jar, mainClass, jvmOptions, {}, {});
}

GameRun GameSetup::run_(const Jdk& jdk, std::string_view jar, std::string_view mainClass,
                        const std::vector<std::string>& jvmOptions, const std::vector<std::string>& gameArgs,
                        const ProcessOptions& options) const {
  // JVM options have to come before the main class. Everything after the main class goes to the
  // program, so the order is: java, native access, caller's JVM options, agent, classpath, main
  // class, game arguments, and --gameDir last.
  std::vector<std::string> argv{jdk.java.string(), "--enable-native-access=ALL-UNNAMED"};
  argv.insert(argv.end(), jvmOptions.begin(), jvmOptions.end());
  for (const std::string& a :
       {"-javaagent:" + std::string(kAgentJar), std::string("-cp"), std::string(jar), std::string(mainClass)}) {
    argv.push_back(a);
  }
  argv.insert(argv.end(), gameArgs.begin(), gameArgs.end());
  argv.push_back("--gameDir");
  argv.push_back(gameDir_.string());
  const fs::path capture = temp_.path() / "capture";
  fs::create_directories(capture);

  GameRun run;
  // The process runs in the temporary directory and is stopped after 120 seconds.
  run.process = runProcess(argv, temp_.path(), capture, std::chrono::seconds(120), options);
  run.outLines = splitLines(run.process.out);
  run.errLines = splitLines(run.process.err);
  // The logs are read only after the process has finished, so they hold everything the run wrote.
  run.logFileLines = readLogFiles(gameDir_ / "logs");
  return run;
}

}  // namespace mg::test
