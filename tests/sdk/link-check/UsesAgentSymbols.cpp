/*
 * Registers a mod whose start() reaches the LoggerManager singleton, takes the Marrowgate logger
 * from its provider and logs through it. The built module therefore depends on LoggerManager
 * symbols defined outside it.
 */
#include <string_view>

#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

namespace {

class UsesAgentSymbols final : public mg::mod::Base {
 public:
  explicit UsesAgentSymbols(const mg::mod::Context&) {}
  void start() override {
    mg::logging::LoggerManager::instance()
        .provider()
        .get("Marrowgate")
        ->log(mg::logging::Level::Info, "magic {:#x}", mg::mod::kModRegMagic);
  }
  void stop() override {}
  std::string_view name() override { return "UsesAgentSymbols"; }
  std::string_view version() override { return "1.0.0"; }
};

}  // namespace

MG_REGISTER_MOD(UsesAgentSymbols);
