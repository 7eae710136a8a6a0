// A mod that logs through the game's logging: its lines go, under its own
// name, to the same console and the same log files as the loader's, in the
// same format and through the same background writer, at the level the player
// chose for the loader.
#include <exception>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "marrowgate/formatter.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

namespace {

using mg::logging::Level;
using mg::logging::Logger;

constexpr std::string_view kName = "LoggingMod";

// A type of the mod's own, to show a formatter for it.
struct ModVersion {
  int major;
  int minor;
};
constexpr ModVersion kVersion{1, 0};

}  // namespace

// Builds on the string formatter, so "{:>8}" pads a version like text.
template <>
struct MG_FORMAT_NS::formatter<ModVersion> : MG_FORMAT_NS::formatter<std::string_view> {
  auto format(const ModVersion& version, MG_FORMAT_NS::format_context& context) const {
    const std::string text = mg::format("v{}.{}", version.major, version.minor);
    return MG_FORMAT_NS::formatter<std::string_view>::format(text, context);
  }
};

namespace {

// The loader sets up logging before it creates any mod. A host that has not
// (a test harness, say) gets no logger; the mod then writes to stdout instead
// of throwing out of its constructor.
std::shared_ptr<Logger> gameLogger() {
  try {
    return mg::logging::LoggerManager::instance().provider().createSharedAtSameLevel(std::string(kName),
                                                                                     mg::logging::kLoaderLoggerName);
  } catch (const std::exception& e) {
    std::cerr << kName << ": no logger (" << e.what() << "); writing to stdout" << std::endl;
    return nullptr;
  }
}

class LoggingMod final : public mg::mod::Base {
 public:
  // The Context is only lent to the constructor: copy what the mod keeps.
  explicit LoggingMod(const mg::mod::Context& context) : dataDir_(context.dataDir), logger_(gameLogger()) {}

  void start() override {
    log(Level::Info, "{} started", kName);
    log(Level::Info, "{} keeps its files in {}", kName, dataDir_.string());
    log(Level::Debug, "{} {:>8} shows its debug lines", kName, kVersion);
  }
  void stop() override { log(Level::Info, "{} stopped", kName); }
  std::string_view name() override { return kName; }
  std::string_view version() override { return "1.0.0"; }

 private:
  template <typename... Args>
  void log(Level level, mg::format_string<Args...> format, Args&&... args) {
    if (logger_) {
      logger_->log(level, format, std::forward<Args>(args)...);
    } else if (level >= Level::Info) {
      std::cout << mg::format(format, std::forward<Args>(args)...) << std::endl;
    }
  }

  std::filesystem::path dataDir_;
  std::shared_ptr<Logger> logger_;
};

}  // namespace

MG_REGISTER_MOD(LoggingMod);
