#pragma once
#include <string_view>
#include <vector>

#include "marrowgate/Result.hpp"

namespace mg::game {

// The game's arguments exactly as the JVM received them (program arguments,
// not JVM options), standard UTF-8. The views stay valid for the process.
Result<std::vector<std::string_view>> arguments();

// The value of the game's --version argument.
Result<std::string_view> version();

}  // namespace mg::game
