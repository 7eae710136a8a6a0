// Usage: mg_log_stress <dir> <records per thread>
// Eight threads each log the given number of records, "t<thread> <n>", through
// a file logger (files under <dir>/file) and a combined logger (standard output
// and files under <dir>/combined), both capped at 4 KiB; then main returns and
// whatever is still queued must be written on the way out.
#include <charconv>
#include <exception>
#include <filesystem>
#include <iostream>
#include <string_view>
#include <thread>
#include <vector>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

int main(int argc, char** argv) {
  long records = 0;
  const std::string_view count = argc == 3 ? argv[2] : "";
  if (argc != 3 || std::from_chars(count.data(), count.data() + count.size(), records).ec != std::errc{} ||
      records < 0) {
    std::cerr << "usage: mg_log_stress <dir> <records per thread>\n";
    return 2;
  }
  try {
    using mg::logging::Level;
    const std::filesystem::path dir = argv[1];
    mg::logging::init_marrowgate_logger();
    auto& provider = mg::logging::LoggerManager::instance().provider();
    auto file = provider.createFile("stress-file", (dir / "file" / "stress").string(), 4096, Level::Info);
    auto combined =
        provider.createCombined("stress-combined", (dir / "combined" / "stress").string(), 4096, Level::Info);

    constexpr int kThreads = 8;
    std::vector<std::jthread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (long i = 0; i < records; ++i) {
          file->log(Level::Info, "t{} {}", t, i);
          combined->log(Level::Info, "t{} {}", t, i);
        }
      });
    }
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
    return 1;
  }
  return 0;
}
