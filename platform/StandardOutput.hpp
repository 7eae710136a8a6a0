#pragma once
// The process's standard output as a descriptor. Written directly rather than
// through the C++ stream, which stays silent for good once a write has failed.
#include <cstddef>

namespace mg::platform {

// Writes up to `size` bytes to standard output; the count of `data`'s bytes
// written, or -1 with errno set. Retries an interrupted write itself. On
// Windows a console or file in text mode gets CR LF for each line feed, as
// with the C runtime's stdout.
long long writeStandardOutput(const char* data, std::size_t size) noexcept;

}  // namespace mg::platform
