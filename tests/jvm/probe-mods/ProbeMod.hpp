#pragma once
// A mod for the JVM tests that says on stdout when it starts and stops, so a
// test can check the order across modules.
#include <chrono>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "marrowgate/mod/Register.hpp"

namespace probe {

enum class Behaviour {
  Run,
  ThrowOnStart,
  ThrowOnStop,
  SlowFactory,  // says "constructing", then takes a few seconds to be made
  HangOnStop,   // says "stopped", then never returns from stop()
};

template <const char* Name, Behaviour B = Behaviour::Run>
class ProbeMod final : public mg::mod::Base {
 public:
  explicit ProbeMod(const mg::mod::Context&) {
    if constexpr (B == Behaviour::SlowFactory) {
      say("constructing");
      std::this_thread::sleep_for(std::chrono::seconds(3));
    }
  }

  void start() override {
    if constexpr (B == Behaviour::ThrowOnStart) {
      throw std::runtime_error(std::string("probe mod ") + Name + " refused to start");
    }
    say("started");
  }
  void stop() override {
    say("stopped");
    if constexpr (B == Behaviour::ThrowOnStop) {
      throw std::runtime_error(std::string("probe mod ") + Name + " failed to stop");
    }
    if constexpr (B == Behaviour::HangOnStop) {
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  std::string_view name() override { return Name; }
  std::string_view version() override { return "1.0.0"; }

 private:
  static void say(const char* what) {
    std::printf("[Probe] %s %s\n", Name, what);
    std::fflush(stdout);
  }
};

}  // namespace probe
