#include "logging/ConsoleSink.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "logging/AsyncWorker.hpp"
#include "platform/StandardOutput.hpp"

namespace mg::logging {

namespace {

// Writes all of `line`; false with errno set when a write fails.
bool writeWhole(std::string_view line) noexcept {
  while (!line.empty()) {
    const long long n = platform::writeStandardOutput(line.data(), line.size());
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    line.remove_prefix(static_cast<std::size_t>(n) < line.size() ? static_cast<std::size_t>(n) : line.size());
  }
  return true;
}

}  // namespace

void ConsoleSink::writeLine(const Message&, std::string_view line) {
  // At a Windows exit the log thread may have vanished holding this mutex;
  // the exiting thread is the only writer left then.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!AsyncWorker::aloneAtExit()) lock.lock();
  if (writeWhole(line)) {
    failing_ = false;
    return;
  }
  reportFailure_(errno);
}

void ConsoleSink::reportFailure_(int error) noexcept {
  if (failing_) return;
  failing_ = true;
  try {
    const std::string reason = std::generic_category().message(error);
    std::fprintf(stderr,
                 "[Marrowgate] console (standard output) could not be written: %s; console lines are lost "
                 "until it can be written again\n",
                 reason.c_str());
  } catch (...) {
    std::fprintf(stderr, "[Marrowgate] console (standard output) could not be written (error %d)\n", error);
  }
  std::fflush(stderr);
}

}  // namespace mg::logging
