// A mod that logs through the game's logging: its lines go, under its own
// name, to the same console and the same log files as the loader's, in the
// same format and through the same background writer.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "marrowgate/format.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

namespace {

using mg::logging::Level;
using mg::logging::Logger;

constexpr std::string_view kName = "LoggingMod";

// The loader sets up logging before it creates any mod. A host that has not
// (a test harness, say) gets no logger; the mod then writes to stdout instead
// of throwing out of its constructor.
std::shared_ptr<Logger> gameLogger() {
  try {
    return mg::logging::LoggerManager::instance().provider().createShared(
        std::string(kName), mg::logging::kLoaderLoggerName, Level::Info);
  } catch (const std::exception& e) {
    std::cerr << kName << ": no logger (" << e.what() << "); writing to stdout" << std::endl;
    return nullptr;
  }
}

class LoggingMod final : public mg::mod::Base {
 public:
  // The Context is only lent to the constructor: copy what the mod keeps.
  explicit LoggingMod(const mg::mod::Context& context)
      : dataDir_(context.dataDir), logger_(gameLogger()) {}

  void start() override {
    info("{} started", kName);
    info("{} keeps its files in {}", kName, dataDir_.string());
  }
  void stop() override { info("{} stopped", kName); }
  std::string_view name() override { return kName; }
  std::string_view version() override { return "1.0.0"; }

 private:
  template <typename... Args>
  void info(mg::format_string<Args...> format, Args&&... args) {
    if (logger_) {
      logger_->log(Level::Info, format, std::forward<Args>(args)...);
    } else {
      std::cout << mg::format(format, std::forward<Args>(args)...) << std::endl;
    }
  }

  std::filesystem::path dataDir_;
  std::shared_ptr<Logger> logger_;
};

}  // namespace

MG_REGISTER_MOD(LoggingMod);
