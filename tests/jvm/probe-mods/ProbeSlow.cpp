// A mod that takes a few seconds to be made, so the JVM can be asked to shut
// down while mods are still loading.
#include "ProbeMod.hpp"

namespace {
constexpr char kName[] = "ProbeSlow";
using Slow = probe::ProbeMod<kName, probe::Behaviour::SlowFactory>;
}  // namespace

MG_REGISTER_MOD(Slow);
