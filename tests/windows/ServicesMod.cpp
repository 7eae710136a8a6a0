// A mod DLL that uses what the loader publishes: it logs through
// LoggerManager::provider() (the loader's, found through the services table,
// since a DLL's LoggerManager is its own) and reports the table's contents.
#include <memory>
#include <string>

#include "marrowgate/Game.hpp"
#include "marrowgate/LoaderVersion.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

using mg::logging::Level;

namespace {

class ServicesMod final : public mg::mod::Base {
 public:
  explicit ServicesMod(const mg::mod::Context&)
      : log_(mg::logging::LoggerManager::instance().provider().createShared(
            "ServicesMod", mg::logging::kLoaderLoggerName, Level::Info)) {}

  void start() override {
    if (auto args = mg::game::arguments()) {
      std::string joined;
      for (auto a : *args) joined += (joined.empty() ? "" : "|") + std::string(a);
      log_->log(Level::Info, "arguments: {}", joined);
    } else {
      log_->log(Level::Info, "no arguments: {}", args.error());
    }
    auto version = mg::game::version();
    log_->log(Level::Info, "version: {}", version ? std::string(*version) : version.error());
    log_->log(Level::Info, "JavaVM: {}", mg::jvm::vm() ? "found" : mg::jvm::vm().error());
    if (auto loader = mg::loaderVersion()) {
      log_->log(Level::Info, "loader version: {}.{}.{}", loader->major, loader->minor, loader->patch);
    } else {
      log_->log(Level::Info, "loader version: unknown");
    }
  }
  void stop() override {}
  std::string_view name() override { return "ServicesMod"; }
  std::string_view version() override { return "1.0.0"; }

 private:
  std::shared_ptr<mg::logging::Logger> log_;
};

}  // namespace

MG_REGISTER_MOD(ServicesMod);
