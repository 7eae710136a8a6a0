#include "marrowgate/logging/Logger.hpp"

#include <chrono>
#include <utility>

namespace mg::logging {

void Logger::vlog(Level level, std::string_view format, mg::format_args args) {
  Message m;
  m.time = std::chrono::system_clock::now();
  m.level = level;
  const std::string_view name = prefix();
  // Short names fit the string's own buffer, so this does not allocate.
  m.prefix.reserve(name.size() + 2);
  m.prefix.append("[").append(name).append("]");
  m.text = mg::vformat(format, args);
  enqueue(std::move(m));
}

}  // namespace mg::logging
