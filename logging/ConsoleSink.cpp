#include "logging/ConsoleSink.hpp"

#include <iostream>
#include <string>

#include "logging/LogLine.hpp"

namespace mg::logging {

void ConsoleSink::write(const Message& m) {
  const std::string line = formatLogLine(m);
  std::lock_guard lock(mutex_);
  std::cout << line;
  std::cout.flush();
}

}  // namespace mg::logging
