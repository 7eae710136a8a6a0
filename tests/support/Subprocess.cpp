/*
 * Runs a program and collects its outcome for tests. posix_spawn starts the program from a path
 * with stdin read from /dev/null, stdout and stderr sent to two files in the capture directory,
 * the working directory changed by a spawn action, and an environment copied from this process
 * with overrides applied. A loop then polls waitpid every 20 ms. Inside that loop, SIGTERM is sent
 * once stdout holds a marker text, and SIGKILL once the deadline passes. Both files are read into
 * the result only after the child has been reaped.
 */
#include "tests/support/Subprocess.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

#include "tests/support/TempDir.hpp"

extern char** environ;

namespace mg::test {

namespace {

// Builds the exception message from errno-style codes; posix_spawn returns its code directly,
// while waitpid sets errno.
std::runtime_error systemError(const std::string& what, int err) {
  return std::runtime_error(what + ": " + std::strerror(err));
}

}  // namespace

ProcessResult runProcess(const std::vector<std::string>& argv, const std::filesystem::path& workDir,
                         const std::filesystem::path& captureDir, std::chrono::seconds timeout,
                         const ProcessOptions& options) {
  const auto outPath = captureDir / "stdout.txt";
  const auto errPath = captureDir / "stderr.txt";

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addchdir_np(&actions, workDir.c_str());

  std::vector<char*> args;
  // posix_spawn takes a char* const array; the strings belong to the caller's argv and live past
  // the spawn.
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  std::vector<std::string> envStrings;
  // An inherited entry is dropped when extraEnv sets the same name, so the child gets one value
  // per name. Example: with "PATH=/bin" inherited and extraEnv "PATH=/x", the name "PATH" matches
  // the prefix "PATH=", so only "PATH=/x" reaches the child. Because the prefix includes "=", it
  // does not match "PATHX=1".
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry(*e);
    const std::string name = entry.substr(0, entry.find('='));
    const bool replaced = std::any_of(options.extraEnv.begin(), options.extraEnv.end(),
                                      [&](const std::string& x) { return x.rfind(name + "=", 0) == 0; });
    if (!replaced) envStrings.push_back(entry);
  }
  envStrings.insert(envStrings.end(), options.extraEnv.begin(), options.extraEnv.end());
  std::vector<char*> env;
  for (auto& e : envStrings) env.push_back(e.data());
  env.push_back(nullptr);

  pid_t pid = 0;
  // Uses args[0] as a path with no PATH search, and passes no spawn attributes.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data());
  // The actions are released before the error check, so a failed spawn still frees them.
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw systemError("posix_spawn " + argv[0], rc);

  ProcessResult result;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  int status = 0;
  // With no marker this starts true, so the loop never reads the stdout file.
  bool signalled = options.sigtermWhenOutHas.empty();
  for (;;) {
    // WNOHANG returns 0 while the child runs, which lets the loop go on to the marker and deadline
    // checks.
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) break;
    if (done < 0 && errno != EINTR) throw systemError("waitpid", errno);
    if (!signalled && readFile(outPath).find(options.sigtermWhenOutHas) != std::string::npos) {
      signalled = true;
      kill(pid, SIGTERM);
    }
    // The timedOut check makes SIGKILL go out once; the loop keeps polling until waitpid reaps the
    // child.
    if (std::chrono::steady_clock::now() > deadline && !result.timedOut) {
      result.timedOut = true;
      kill(pid, SIGKILL);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A child ended by a signal leaves exitCode at -1 and sets signal instead.
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = readFile(outPath);
  result.err = readFile(errPath);
  return result;
}

}  // namespace mg::test
