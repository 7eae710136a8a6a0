// marrowgate-mods: what the loader would do with a game's mods, without
// starting the game.
#include <cstring>
#include <iostream>
#include <string>

#include "LoaderBuildVersion.hpp"
#include "marrowgate/format.hpp"
#include "mod/report/ModsReport.hpp"
#include "platform/PathText.hpp"

namespace {

// Returns 2, the same exit code as an unreadable mods folder.
int usage() {
  std::cerr << "usage: marrowgate-mods [--game-version <version>] [--java-version <version>] <game dir>\n"
               "Prints every mod module in <game dir>/mods with its id, version and needs, the order the\n"
               "loader would open them in, and what it would not load and why; exits 1 when something\n"
               "would not load. Needs on the game or the JVM are not checked unless their versions are given.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  mg::mod::RunningVersions running;
  // Taken from build constants, so the loader's own version is always known, unlike the game's and
  // the JVM's.
  running.marrowgate = mg::format("{}.{}.{}", MG_VERSION_MAJOR, MG_VERSION_MINOR, MG_VERSION_PATCH);
  const char* gameDir = nullptr;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A version option as the last argument has no value, falls to the next branch and, starting
    // with '-', prints the usage.
    if ((arg == "--game-version" || arg == "--java-version") && i + 1 < argc) {
      (arg == "--game-version" ? running.game : running.java) = argv[++i];
    } else if (arg == "-h" || arg == "--help" || (!arg.empty() && arg[0] == '-') || gameDir != nullptr) {
      return usage();
    } else {
      gameDir = argv[i];
    }
  }
  if (gameDir == nullptr) return usage();
  // Exit codes come straight from reportMods: 0 all load, 1 some do not, 2 unreadable folder.
  return mg::mod::reportMods(mg::pathFromText(gameDir), running, std::cout, std::cerr);
}
