#pragma once
// A file name as it may appear inside one log line.
#include <string>
#include <string_view>

namespace mg::platform {

// `name` with its control characters shown as escapes (\n, \r, \t, \xHH), so
// that a file name holding a line feed cannot start a forged log line. Every
// other byte, a backslash included, is kept as it is.
std::string logSafeFileName(std::string_view name);

}  // namespace mg::platform
