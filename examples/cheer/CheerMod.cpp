// A mod that needs another: it declares a need on greeter-lib 1.1 or a later
// 1.x, so the loader opens it only when such a greeter-lib is there and makes
// it after that one; it then calls greeter-lib through its interface.
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "Greeter.h"
#include "marrowgate/Interfaces.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Declare.hpp"
#include "marrowgate/mod/Register.hpp"

MG_DECLARE_MOD("cheer", "1.0.0", MG_NEEDS("greeter-lib", "^1.1"));

namespace {

using mg::logging::Level;

// The game's logger; none outside the game (a test harness, say), where the
// mod writes to stdout instead of throwing out of its constructor.
std::shared_ptr<mg::logging::Logger> gameLogger() {
  try {
    return mg::logging::LoggerManager::instance().provider().createSharedAtSameLevel("CheerMod",
                                                                                     mg::logging::kLoaderLoggerName);
  } catch (const std::exception&) {
    return nullptr;
  }
}

class CheerMod final : public mg::mod::Base {
 public:
  explicit CheerMod(const mg::mod::Context&)
      : log_(gameLogger()), greeter_(mg::findInterface<GreeterV1>(GREETER_NAME, GREETER_VERSION)) {}

  void start() override {
    if (!greeter_) {
      say(Level::Error, "no greeter: " + greeter_.error());
      return;
    }
    char text[128];
    (*greeter_)->greet("CheerMod", text, sizeof text);
    say(Level::Info, std::string("greeter-lib says: ") + text);
  }
  void stop() override {}
  std::string_view name() override { return "CheerMod"; }
  std::string_view version() override { return "1.0.0"; }

 private:
  void say(Level level, const std::string& text) {
    if (log_) {
      log_->log(level, "{}", text);
    } else {
      std::cout << "CheerMod: " << text << std::endl;
    }
  }

  std::shared_ptr<mg::logging::Logger> log_;
  mg::Result<const GreeterV1*> greeter_;
};

}  // namespace

MG_REGISTER_MOD(CheerMod);
