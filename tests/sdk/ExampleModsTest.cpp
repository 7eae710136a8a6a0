#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "marrowgate/logging/LoggerManager.hpp"
#include "tests/sdk/ModRecords.hpp"

namespace {

using mg::logging::Level;
using mg::logging::Logger;
using mg::logging::LoggerManager;
using mg::logging::Message;
using mg::sdktest::OpenedModule;
using testing::ElementsAre;
using testing::HasSubstr;

class RecordingLogger final : public Logger {
 public:
  RecordingLogger(std::string name, Level level) : name_(std::move(name)), level_(level) {}
  std::string_view prefix() const override { return name_; }
  void setLevel(Level level) override { level_ = level; }
  void setMaxBytes(std::uint64_t) override {}
  Level level() const override { return level_; }
  void enqueue(Message&& m) override { texts.push_back(std::move(m.text)); }

  std::vector<std::string> texts;

 private:
  std::string name_;
  Level level_;
};

// Stands in for the agent's provider: hands out recording loggers by name.
class RecordingProvider final : public mg::logging::Provider {
 public:
  std::shared_ptr<Logger> createConsole(std::string name, Level level) override {
    auto& logger = loggers[name];
    if (!logger) logger = std::make_shared<RecordingLogger>(name, level);
    return logger;
  }
  std::shared_ptr<Logger> createFile(std::string name, std::string, std::size_t, Level level) override {
    return createConsole(std::move(name), level);
  }
  std::shared_ptr<Logger> createCombined(std::string name, std::string, std::size_t, Level level) override {
    return createConsole(std::move(name), level);
  }
  std::shared_ptr<Logger> get(std::string_view name) const override {
    auto it = loggers.find(std::string(name));
    if (it == loggers.end()) throw std::runtime_error("unknown logger");
    return it->second;
  }
  bool exists(std::string_view name) const override { return loggers.contains(std::string(name)); }
  std::shared_ptr<Logger> createShared(std::string name, std::string_view existingName, Level level) override {
    if (!exists(existingName)) throw std::runtime_error("no logger to share");
    sharedWith[name] = existingName;
    return createConsole(std::move(name), level);
  }

  std::unordered_map<std::string, std::shared_ptr<RecordingLogger>> loggers;
  std::unordered_map<std::string, std::string> sharedWith;

 protected:
  std::shared_ptr<Logger> createSharedAtSameLevelSlot(std::string name, std::string_view existingName) override {
    return createShared(std::move(name), existingName, get(existingName)->level());
  }
};

// The agent's LoggerManager, reached the way the game's process reaches it:
// the API library opened with global visibility brings in the agent library.
// This executable's own inline copy of the instance is not exported, so it is
// not the one a mod binds to.
LoggerManager& agentLoggerManager() {
  static void* api = dlopen(MG_API_LIB, RTLD_NOW | RTLD_GLOBAL);
  if (api == nullptr) throw std::runtime_error(dlerror());
  void* instance = dlsym(api, "_ZN2mg7logging13LoggerManager9instance_E");
  if (instance == nullptr) throw std::runtime_error(dlerror());
  return *static_cast<LoggerManager*>(instance);
}

// Installs a provider in the agent's manager for one test and puts back
// whatever was there before.
class ScopedProvider {
 public:
  explicit ScopedProvider(mg::logging::Provider* p) : manager_(agentLoggerManager()) {
    try {
      previous_ = &manager_.provider();
    } catch (const std::runtime_error&) {
      previous_ = nullptr;
    }
    manager_.setProvider(p);
  }
  ~ScopedProvider() { manager_.setProvider(previous_); }
  ScopedProvider(const ScopedProvider&) = delete;
  ScopedProvider& operator=(const ScopedProvider&) = delete;

 private:
  LoggerManager& manager_;
  mg::logging::Provider* previous_ = nullptr;
};

mg::mod::Context gameContext() {
  mg::mod::Context context;
  context.gameDir = "game";
  context.dataDir = "game/data";
  context.logsDir = "game/logs";
  return context;
}

TEST(ExampleMods, HelloModSaysWhenItStartsAndStops) {
  OpenedModule module(MG_HELLO_MOD);
  auto mod = mg::sdktest::createOnlyMod(module, gameContext());
  EXPECT_EQ(mod->name(), "HelloMod");

  testing::internal::CaptureStdout();
  mod->start();
  mod->stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "HelloMod started\nHelloMod stopped\n");
}

// The mod links to nothing of the agent's, yet must find the provider that
// the agent registered: it binds to the agent's LoggerManager instance, and
// its logger shares the loader's, so its lines reach the game's log files.
TEST(ExampleMods, LoggingModLogsThroughTheProcessWideProvider) {
  RecordingProvider provider;
  provider.createConsole("Marrowgate", Level::Info);
  ScopedProvider scoped(&provider);
  OpenedModule module(MG_LOGGING_MOD);
  auto mod = mg::sdktest::createOnlyMod(module, gameContext());

  testing::internal::CaptureStdout();
  mod->start();
  mod->stop();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  ASSERT_TRUE(provider.loggers.contains("LoggingMod"));
  EXPECT_EQ(provider.sharedWith["LoggingMod"], "Marrowgate");
  EXPECT_EQ(provider.loggers["LoggingMod"]->level(), Level::Info);
  EXPECT_THAT(provider.loggers["LoggingMod"]->texts,
              ElementsAre("LoggingMod started", HasSubstr("game/data"), "LoggingMod stopped"));
}

// The mod's logger takes the loader's level when it is made, so a player who
// sets the loader to Debug sees the mod's Debug lines too (with its version
// through the mod's own formatter).
TEST(ExampleMods, LoggingModLogsAtTheLoadersLevel) {
  RecordingProvider provider;
  provider.createConsole("Marrowgate", Level::Debug);
  ScopedProvider scoped(&provider);
  OpenedModule module(MG_LOGGING_MOD);
  auto mod = mg::sdktest::createOnlyMod(module, gameContext());

  mod->start();
  EXPECT_EQ(provider.loggers["LoggingMod"]->level(), Level::Debug);
  EXPECT_THAT(provider.loggers["LoggingMod"]->texts, testing::Contains("LoggingMod     v1.0 shows its debug lines"));
}

TEST(ExampleMods, LoggingModWithoutProviderWritesToStdoutInstead) {
  ScopedProvider scoped(nullptr);
  OpenedModule module(MG_LOGGING_MOD);

  testing::internal::CaptureStderr();
  auto mod = mg::sdktest::createOnlyMod(module, gameContext());
  EXPECT_THAT(testing::internal::GetCapturedStderr(), HasSubstr("not initialized"));

  testing::internal::CaptureStdout();
  mod->start();
  mod->stop();
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              AllOf(HasSubstr("LoggingMod started\n"), HasSubstr("LoggingMod stopped\n")));
}

}  // namespace
