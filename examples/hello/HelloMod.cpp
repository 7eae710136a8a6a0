// The smallest useful mod: it says when it starts and when it stops.
#include <iostream>
#include <string_view>

#include "marrowgate/mod/Register.hpp"

namespace {

class HelloMod final : public mg::mod::Base {
 public:
  // Every mod is built from the game's Context; this one needs nothing from it.
  explicit HelloMod(const mg::mod::Context&) {}

  // One write per line, so the loader's log lines cannot land inside it.
  void start() override { std::cout << "HelloMod started\n" << std::flush; }
  void stop() override { std::cout << "HelloMod stopped\n" << std::flush; }
  std::string_view name() override { return "HelloMod"; }
  std::string_view version() override { return "1.0.0"; }
};

}  // namespace

MG_REGISTER_MOD(HelloMod);
