// Logs once from main and once from a static object's destructor. The object
// is constructed before the first log record creates the log worker, so at
// exit the worker is stopped first and the destructor logs after it (the
// record is written on the exiting thread).
#include <exception>
#include <iostream>
#include <memory>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace {

struct LogsAtExit {
  std::shared_ptr<mg::logging::Logger> logger;
  ~LogsAtExit() {
    if (logger) logger->log(mg::logging::Level::Info, "logged from a destructor at {}", "exit");
  }
};

LogsAtExit g_logsAtExit;

}  // namespace

int main() {
  try {
    mg::logging::init_marrowgate_logger();
    g_logsAtExit.logger =
        mg::logging::LoggerManager::instance().provider().createConsole("exit", mg::logging::Level::Info);
    g_logsAtExit.logger->log(mg::logging::Level::Info, "logged from main");
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
