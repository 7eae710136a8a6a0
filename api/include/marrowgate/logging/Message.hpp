#pragma once
#include <chrono>
#include <string>

#include "marrowgate/logging/Level.hpp"

namespace mg::logging {

// One finished log record, moved from the logging thread to the sink.
struct Message {
  std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds> time{};
  Level level = Level::Info;
  std::string prefix;  // the logger's name in square brackets
  std::string text;
};

}  // namespace mg::logging
