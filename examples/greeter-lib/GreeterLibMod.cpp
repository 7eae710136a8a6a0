// A library mod: other mods need it (MG_NEEDS("greeter-lib", ...)) and call
// it through the interface it publishes (Greeter.h). The loader makes it
// before every mod that declares a need on it.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <string_view>

#include "Greeter.h"
#include "marrowgate/Interfaces.hpp"
#include "marrowgate/mod/Declare.hpp"
#include "marrowgate/mod/Register.hpp"

MG_DECLARE_MOD("greeter-lib", "1.2.0");

namespace {

// What the functions use lives in the module, not in the mod object: mods
// are deleted at exit, while the module stays open until the process ends.
std::atomic<std::uint32_t> g_greetings{0};

size_t greet(const char* who, char* out, size_t size) {
  const std::uint32_t n = ++g_greetings;
  const int length = std::snprintf(out, size, "Hello, %s! (greeting %u)", who, static_cast<unsigned>(n));
  return length < 0 ? 0 : static_cast<size_t>(length);
}

std::uint32_t count() { return g_greetings.load(); }

// In static storage: the loader refuses a table that is not.
constexpr GreeterV1 kGreeter{&greet, &count};

class GreeterLibMod final : public mg::mod::Base {
 public:
  // Published from the constructor: the mods that need this one are made
  // later and may look it up from their own constructors.
  explicit GreeterLibMod(const mg::mod::Context&) {
    if (mg::Status published = mg::publishInterface(GREETER_NAME, GREETER_VERSION, &kGreeter); !published) {
      std::cerr << "GreeterLibMod: " GREETER_NAME " not published: " << published.error() << std::endl;
    }
  }
  void start() override {}
  void stop() override {}
  std::string_view name() override { return "GreeterLibMod"; }
  std::string_view version() override { return "1.2.0"; }
};

}  // namespace

MG_REGISTER_MOD(GreeterLibMod);
