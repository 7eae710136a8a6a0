// Threads that log without pause while main returns: the process must exit
// (the log worker writes what was queued and ends; later records are written
// by the threads themselves), and nothing may race with the worker's shutdown.
// Usage: mg_exit_while_logging <log base path>
#include <atomic>
#include <cstdio>
#include <exception>
#include <memory>
#include <thread>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace {

constexpr int kThreads = 4;
constexpr long kRecordsBeforeExit = 20000;  // per thread: the queue is full by then

std::atomic<long> g_logged{0};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mg_exit_while_logging <log base path>\n", stderr);
    return 2;
  }
  try {
    using mg::logging::Level;
    mg::logging::init_marrowgate_logger();
    auto& provider = mg::logging::LoggerManager::instance().provider();
    auto logger = provider.createFile("flood", argv[1], 0, Level::Info);
    for (int t = 0; t < kThreads; ++t) {
      std::thread([logger, t] {
        for (long i = 0;; ++i) {
          logger->log(Level::Info, "thread {} record {}", t, i);
          g_logged.fetch_add(1, std::memory_order_relaxed);
        }
      }).detach();
    }
    while (g_logged.load(std::memory_order_relaxed) < kThreads * kRecordsBeforeExit) std::this_thread::yield();
    logger->log(Level::Info, "main returns");
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
