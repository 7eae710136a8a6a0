// A module that needs a C++ function nothing in the game provides.
#include "ProbeMod.hpp"

namespace probe {
int missingHelper(int);
}

namespace {
constexpr char kName[] = "ProbeUnresolved";

class Unresolved final : public mg::mod::Base {
 public:
  explicit Unresolved(const mg::mod::Context&) {}
  void start() override { std::printf("[Probe] %s %d\n", kName, probe::missingHelper(1)); }
  void stop() override {}
  std::string_view name() override { return kName; }
  std::string_view version() override { return "1.0.0"; }
};
}  // namespace

MG_REGISTER_MOD(Unresolved);
