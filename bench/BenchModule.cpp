// A mod module with four records, the shape of a typical small mod pack.
#include <memory>
#include <string_view>

#include "marrowgate/mod/Register.hpp"

namespace {

template <int N>
struct BenchMod : mg::mod::Base {
  explicit BenchMod(const mg::mod::Context&) {}
  void start() override {}
  void stop() override {}
  std::string_view name() override { return "bench-mod"; }
  std::string_view version() override { return "1.0.0"; }
};

}  // namespace

MG_REGISTER_MOD(BenchMod<1>);
MG_REGISTER_MOD(BenchMod<2>);
MG_REGISTER_MOD(BenchMod<3>);
MG_REGISTER_MOD(BenchMod<4>);
