#include "logging/ConsoleSink.hpp"

#include <iostream>

namespace mg::logging {

void ConsoleSink::writeLine(const Message&, std::string_view line) {
  std::lock_guard lock(mutex_);
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cout.flush();
}

}  // namespace mg::logging
