// Two mods in one module.
#include "ProbeMod.hpp"

namespace {
constexpr char kFirst[] = "ProbePairFirst";
constexpr char kSecond[] = "ProbePairSecond";
using First = probe::ProbeMod<kFirst>;
using Second = probe::ProbeMod<kSecond>;
}  // namespace

MG_REGISTER_MOD(First);
MG_REGISTER_MOD(Second);
