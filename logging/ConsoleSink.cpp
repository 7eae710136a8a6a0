#include "logging/ConsoleSink.hpp"

#include <cerrno>
#include <cstdio>
#include <string>
#include <system_error>

#include "logging/AsyncWorker.hpp"
#include "platform/StandardOutput.hpp"

namespace mg::logging {

namespace {

// Writes all of `text`; false with errno set when a write fails.
bool writeWhole(std::string_view text) noexcept {
  while (!text.empty()) {
    const long long n = platform::writeStandardOutput(text.data(), text.size());
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    text.remove_prefix(static_cast<std::size_t>(n) < text.size() ? static_cast<std::size_t>(n) : text.size());
  }
  return true;
}

}  // namespace

std::size_t ConsoleSink::endOfWrite(const Lines& lines, std::size_t first) noexcept {
  const std::size_t begin = lines.lines[first].begin;
  std::size_t end = first + 1;
  while (end < lines.size() && lines.lines[end].end - begin <= kAtomicWrite) ++end;
  return end;
}

void ConsoleSink::writeLines(const Lines& lines, RunProgress& progress) {
  // At a Windows exit the log thread may have vanished holding this mutex;
  // the exiting thread is the only writer left then.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!AsyncWorker::aloneAtExit()) lock.lock();
  for (std::size_t first = 0; first < lines.size();) {
    const std::size_t end = endOfWrite(lines, first);
    progress.startWrite(end);
    if (writeWhole(lines.textOf(first, end))) {
      failing_ = false;
    } else {
      reportFailure_(errno);
    }
    progress.wrote(end);
    first = end;
  }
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
