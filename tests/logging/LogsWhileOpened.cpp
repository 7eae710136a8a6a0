// A module whose static initialiser logs more records than the log queue
// holds. It runs while the program that opens the module holds the system
// loader's lock, so the log worker must write without ever needing that lock.
#include <cstddef>

#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace {

// More than the queue (16 MiB, about 50,000 short records) and a batch the
// worker took out before it (as much again) hold together.
constexpr std::size_t kRecords = 150000;

struct LogsWhenLoaded {
  LogsWhenLoaded() {
    auto logger = mg::logging::LoggerManager::instance().provider().get("opened");
    for (std::size_t i = 0; i < kRecords; ++i) logger->log(mg::logging::Level::Info, "record {}", i);
  }
};

const LogsWhenLoaded g_logsWhenLoaded;

}  // namespace
