#pragma once
#include <cstdint>
#include <filesystem>

namespace mg::mod {

// What every mod factory receives: where the game keeps its files.
struct Context {
  std::filesystem::path gameDir;
  std::filesystem::path dataDir;  // gameDir / "data"
  std::filesystem::path logsDir;  // gameDir / "logs"
  // Trailing bytes reserved for later versions of this structure; a mod must
  // not depend on their values.
  std::uint8_t contextVersion = 1;
  std::uint8_t reserved0 = 0;
  std::uint8_t reserved1 = 0;
};

}  // namespace mg::mod
