// A mod whose stop() never returns: the game must exit all the same.
#include "ProbeMod.hpp"

namespace {
constexpr char kName[] = "ProbeHang";
using Hang = probe::ProbeMod<kName, probe::Behaviour::HangOnStop>;
}  // namespace

MG_REGISTER_MOD(Hang);
