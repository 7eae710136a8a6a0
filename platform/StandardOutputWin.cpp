#include "platform/StandardOutput.hpp"

#include <climits>
#include <cstdio>

#include <io.h>

namespace mg::platform {

long long writeStandardOutput(const char* data, std::size_t size) noexcept {
  if (size > INT_MAX) size = INT_MAX;
  // The C runtime's own descriptor of stdout keeps its text mode, so line
  // feeds still reach the console as CR LF.
  return ::_write(::_fileno(stdout), data, static_cast<unsigned>(size));
}

}  // namespace mg::platform
