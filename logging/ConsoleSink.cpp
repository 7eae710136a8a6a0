#include "logging/ConsoleSink.hpp"

#include <cerrno>

#include "platform/StandardOutput.hpp"

namespace mg::logging {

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
  if (!writingAlone()) lock.lock();
  for (std::size_t first = 0; first < lines.size();) {
    const std::size_t end = endOfWrite(lines, first);
    progress.startWrite(end);
    std::size_t written = 0;
    if (SinkFailures::writeAll(platform::writeStandardOutput, lines.textOf(first, end), written)) {
      failures_.wrote(this);
    } else {
      const int error = errno;
      if (failures_.failed(this)) {
        SinkFailures::report({"console (standard output) could not be written: ", SinkFailures::Reason(error).view(),
                              "; console lines are lost until it can be written again"});
      }
    }
    progress.wrote(end);
    first = end;
  }
}

}  // namespace mg::logging
