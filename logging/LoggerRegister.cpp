#include "logging/LoggerRegister.hpp"

#include "logging/LoggerProvider.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace mg::logging {

// Deliberately never deleted, like the log worker: mod threads may still
// create and look up loggers while the process exits, after the library's
// static objects are gone.
LoggerProvider& coreProvider() {
  static LoggerProvider* const provider = new LoggerProvider;
  return *provider;
}

void init_marrowgate_logger() { LoggerManager::instance().setProvider(&coreProvider()); }

}  // namespace mg::logging
