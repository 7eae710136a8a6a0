// Stands in for the agent library when a mod is linked with undefined
// symbols refused: it defines what the agent exports to mods, so such a link
// accepts them. Its SONAME is the agent's, so a mod that uses one of them
// binds to the agent already in the process; this file is never loaded.
#include "marrowgate/mod/ModRegRecord.hpp"

namespace mg::mod {

std::uint64_t kModRegMagic = kModRegMagicValue;

}  // namespace mg::mod
