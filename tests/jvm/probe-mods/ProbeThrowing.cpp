// A mod whose start() throws: the game must go on without it.
#include "ProbeMod.hpp"

namespace {
constexpr char kName[] = "ProbeThrowing";
using Throwing = probe::ProbeMod<kName, probe::Behaviour::ThrowOnStart>;
}  // namespace

MG_REGISTER_MOD(Throwing);
