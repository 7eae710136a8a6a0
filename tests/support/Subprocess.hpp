#pragma once
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace mg::test {

struct ProcessResult {
  int exitCode = -1;  // the exit status, or -1 when the process did not exit normally
  int signal = 0;     // the signal that ended it, 0 if none
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProcessOptions {
  std::vector<std::string> extraEnv;  // "NAME=value", added to (or replacing) this process's environment
  std::string sigtermWhenOutHas;      // once stdout holds this text, SIGTERM is sent (once)
};

// Runs argv[0] (a path) with the given arguments in `workDir`, capturing
// stdout and stderr through files in `captureDir`. Kills it after `timeout`.
ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                         const std::filesystem::path& captureDir, std::chrono::seconds timeout,
                         const ProcessOptions& options = {});

}  // namespace mg::test
