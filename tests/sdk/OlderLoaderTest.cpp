// Code built with this SDK in a process without this version's loader library,
// as in a game whose loader is older than the SDK: it publishes no version,
// and its provider lacks the slots appended since.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "marrowgate/LoaderVersion.hpp"
#include "marrowgate/logging/Logger.hpp"
#include "marrowgate/logging/Provider.hpp"

namespace {

using mg::logging::Level;
using mg::logging::Logger;

class OlderLoadersProvider final : public mg::logging::Provider {
 public:
  std::shared_ptr<Logger> createConsole(std::string, Level) override { return nullptr; }
  std::shared_ptr<Logger> createFile(std::string, std::string, std::size_t, Level) override { return nullptr; }
  std::shared_ptr<Logger> createCombined(std::string, std::string, std::size_t, Level) override { return nullptr; }
  std::shared_ptr<Logger> get(std::string_view) const override { return nullptr; }
  bool exists(std::string_view) const override { return true; }
  std::shared_ptr<Logger> createShared(std::string, std::string_view, Level) override { return nullptr; }

 protected:
  // An older loader's provider has no such slot: a call would jump through
  // whatever lies past the end of its table of virtual functions.
  std::shared_ptr<Logger> createSharedAtSameLevelSlot(std::string, std::string_view) override { std::abort(); }
};

TEST(OlderLoader, PublishesNoVersion) { EXPECT_FALSE(mg::loaderVersion().has_value()); }

TEST(OlderLoader, CallingWhatItLacksThrowsAClearErrorInsteadOfReachingTheSlot) {
  OlderLoadersProvider provider;
  try {
    provider.createSharedAtSameLevel("MyMod", "Marrowgate");
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(),
                 "Provider::createSharedAtSameLevel needs Marrowgate 0.2.0 or later, but the game's Marrowgate is "
                 "older than 0.2.0");
  }
}

// An older loader's logger has no enqueueText slot: log calls of a mod built
// with this SDK reach it through enqueue alone.
TEST(OlderLoader, LogCallsUseOnlyTheMessageSlot) {
  class OlderLoadersLogger final : public Logger {
   public:
    std::string_view prefix() const override { return "MyMod"; }
    void setLevel(Level) override {}
    void setMaxBytes(std::uint64_t) override {}
    Level level() const override { return Level::Info; }
    void enqueue(mg::logging::Message&& m) override { messages.push_back(m.prefix + " " + m.text); }
    void enqueueText(Level, decltype(mg::logging::Message::time), std::string_view) override { std::abort(); }
    std::vector<std::string> messages;
  };
  OlderLoadersLogger logger;
  logger.log(Level::Info, "short {}", 1);
  logger.log(Level::Warn, "long {}", std::string(600, 'x'));
  ASSERT_EQ(logger.messages.size(), 2u);
  EXPECT_EQ(logger.messages[0], "[MyMod] short 1");
  EXPECT_EQ(logger.messages[1].size(), std::string("[MyMod] long ").size() + 600);
}

}  // namespace
