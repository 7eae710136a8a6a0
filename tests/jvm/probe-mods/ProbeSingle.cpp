/*
 * Registers a single probe mod named ProbeSingle with the default Run behaviour.
 */
#include "ProbeMod.hpp"

namespace {
constexpr char kName[] = "ProbeSingle";
using Single = probe::ProbeMod<kName>;
}  // namespace

MG_REGISTER_MOD(Single);
