// A mod whose stop() throws: the other mods must still stop.
#include "ProbeMod.hpp"

namespace {
constexpr char kName[] = "ProbeStopThrowing";
using StopThrowing = probe::ProbeMod<kName, probe::Behaviour::ThrowOnStop>;
}  // namespace

MG_REGISTER_MOD(StopThrowing);
