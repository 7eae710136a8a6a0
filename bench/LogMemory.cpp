// Usage: mg_log_memory <line bytes> <MiB in all> <log dir>
// Four threads log lines of the given size through a combined logger
// (standard output, and files under <log dir> capped at 512,000 bytes as the
// loader's own) until they have logged the given amount between them; then
// the process's peak resident memory is printed on standard error (Linux).
// A measurement, not a test: scripts/log-memory runs it for three sizes.
#include <charconv>
#include <cstdio>
#include <exception>
#include <fstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace {

// The VmHWM line of /proc/self/status, in KiB; 0 where there is none.
long peakResidentKib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  }
  return 0;
}

bool parse(std::string_view text, long& out) {
  return std::from_chars(text.data(), text.data() + text.size(), out).ec == std::errc{} && out > 0;
}

}  // namespace

int main(int argc, char** argv) {
  long lineBytes = 0;
  long mib = 0;
  if (argc != 4 || !parse(argv[1], lineBytes) || !parse(argv[2], mib)) {
    std::fputs("usage: mg_log_memory <line bytes> <MiB in all> <log dir>\n", stderr);
    return 2;
  }
  try {
    using mg::logging::Level;
    mg::logging::init_marrowgate_logger();
    auto& provider = mg::logging::LoggerManager::instance().provider();
    auto logger = provider.createCombined("flood", std::string(argv[3]) + "/flood", 512000, Level::Info);
    const long before = peakResidentKib();

    constexpr int kThreads = 4;
    const long perThread = (mib << 20) / lineBytes / kThreads;
    const std::string text(static_cast<std::size_t>(lineBytes), 'x');
    {
      std::vector<std::jthread> threads;
      for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
          for (long i = 0; i < perThread; ++i) logger->log(Level::Info, "{}", text);
        });
      }
    }
    std::fprintf(stderr, "%ld-byte lines, %ld per thread: peak RSS %ld KiB before logging, %ld KiB after\n", lineBytes,
                 perThread, before, peakResidentKib());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
