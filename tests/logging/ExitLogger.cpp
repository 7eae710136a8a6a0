// Logs at three moments of a process's life:
// - from main;
// - from a static object's destructor: the object is constructed before the
//   first log record creates the log worker, so at exit the worker is stopped
//   first and the destructor logs after it (the record is written on the
//   exiting thread);
// - through the logger provider from an exit handler that runs after every
//   library's static objects were destroyed, as late as a mod thread may
//   still call it.
// Usage: mg_exit_logger [log base path]: with a path, the same records also go
// to a file logger there, which the test makes impossible to open.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>

#include <unistd.h>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace {

using mg::logging::Level;
using mg::logging::LoggerManager;

struct LogsAtExit {
  std::shared_ptr<mg::logging::Logger> console;
  std::shared_ptr<mg::logging::Logger> file;
  ~LogsAtExit() {
    if (console) console->log(Level::Info, "logged from a destructor at {}", "exit");
    for (int i = 0; file && i < 3; ++i) file->log(Level::Info, "logged from a destructor at exit ({})", i);
  }
};

LogsAtExit g_logsAtExit;

void logThroughTheProviderLast() {
  try {
    LoggerManager::instance().provider().get("exit")->log(Level::Info, "logged through the provider at the end");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "late provider call failed: %s\n", e.what());
    std::fflush(stderr);
    ::_exit(3);
  }
}

// Runs before any library's initialisers, so the handler it registers runs
// after all of their objects were destroyed.
void registerLateLogger() { std::atexit(logThroughTheProviderLast); }
[[gnu::used, gnu::section(".preinit_array")]] void (*const g_registerLateLogger)() = registerLateLogger;

}  // namespace

int main(int argc, char** argv) {
  try {
    mg::logging::init_marrowgate_logger();
    auto& provider = LoggerManager::instance().provider();
    g_logsAtExit.console = provider.createConsole("exit", Level::Info);
    if (argc > 1) g_logsAtExit.file = provider.createFile("blocked", argv[1], 0, Level::Info);
    g_logsAtExit.console->log(Level::Info, "logged from main");
    for (int i = 0; g_logsAtExit.file && i < 2; ++i) g_logsAtExit.file->log(Level::Info, "logged from main ({})", i);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
