#pragma once
#include <filesystem>
#include <ostream>

#include "mod/Resolution.hpp"

namespace mg::mod {

// What marrowgate-mods prints for a game directory: every module in its
// mods folder with its id, version and needs, the order the loader would
// open them in, and what it would not load and why. Nothing is loaded: the
// declarations are read from the files, as the loader reads them. Returns
// 0 when everything would load, 1 when something would not, 2 when the mods
// folder cannot be read (said on `err`).
int reportMods(const std::filesystem::path& gameDir, const RunningVersions& running, std::ostream& out,
               std::ostream& err);

}  // namespace mg::mod
