/*
 * Writes to descriptor 1, clamps the count to SSIZE_MAX and retries EINTR. A short count is
 * returned for the caller to continue.
 */
#include "platform/StandardOutput.hpp"

#include <cerrno>
#include <climits>

#include <unistd.h>

namespace mg::platform {

long long writeStandardOutput(const char* data, std::size_t size) noexcept {
  if (size > SSIZE_MAX) size = SSIZE_MAX;
  for (;;) {
    const ssize_t n = ::write(STDOUT_FILENO, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

}  // namespace mg::platform
