#pragma once
// A mod for the JVM tests that says on stdout when it starts and stops, so a
// test can check the order across modules.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "marrowgate/mod/Register.hpp"

namespace probe {

enum class OnStart { Run, Throw };

template <const char* Name, OnStart Behaviour = OnStart::Run>
class ProbeMod final : public mg::mod::Base {
 public:
  explicit ProbeMod(const mg::mod::Context&) {}

  void start() override {
    if constexpr (Behaviour == OnStart::Throw) {
      throw std::runtime_error(std::string("probe mod ") + Name + " refused to start");
    }
    say("started");
  }
  void stop() override { say("stopped"); }
  std::string_view name() override { return Name; }
  std::string_view version() override { return "1.0.0"; }

 private:
  static void say(const char* what) {
    std::printf("[Probe] %s %s\n", Name, what);
    std::fflush(stdout);
  }
};

}  // namespace probe
