#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <latch>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "logging/FileSink.hpp"
#include "logging/LoggerProvider.hpp"
#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "tests/support/TempDir.hpp"

namespace mg::logging {
namespace {

namespace fs = std::filesystem;

// The worker writes in the background; wait (bounded) until the file holds `text`.
bool waitForFileContaining(const fs::path& file, const std::string& text) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (test::readFile(file).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

TEST(LoggerProvider, ConcurrentCreationYieldsOneLogger) {
  LoggerProvider provider;
  constexpr int kThreads = 8;
  std::vector<std::shared_ptr<Logger>> got(kThreads);
  std::latch start(kThreads);
  {
    std::vector<std::jthread> threads;
    for (int i = 0; i < kThreads; ++i) {
      threads.emplace_back([&, i] {
        start.arrive_and_wait();
        got[i] = provider.createConsole("shared", Level::Info);
      });
    }
  }
  for (const auto& logger : got) EXPECT_EQ(logger.get(), got[0].get());
  EXPECT_EQ(provider.get("shared").get(), got[0].get());
}

TEST(LoggerProvider, LaterCreateUnderTakenNameReturnsExistingLogger) {
  test::TempDir dir;
  LoggerProvider provider;
  const std::string base = (dir.path() / "logs" / "agent").string();
  auto combined = provider.createCombined("agent", base, 512000, Level::Info);

  auto console = provider.createConsole("agent", Level::Trace);
  auto file = provider.createFile("agent", (dir.path() / "other" / "agent").string(), 10, Level::Trace);
  EXPECT_EQ(console.get(), combined.get());
  EXPECT_EQ(file.get(), combined.get());
  EXPECT_EQ(combined->level(), Level::Info);
  // The unused file sink was still built: its directory exists, with no file.
  EXPECT_TRUE(fs::is_directory(dir.path() / "other"));
  EXPECT_TRUE(fs::is_empty(dir.path() / "other"));

  console->log(Level::Debug, "dropped at Info");
  console->log(Level::Info, "still in the file");
  const fs::path today = FileSink::filenameFor(base, FileSink::dateOf(std::chrono::system_clock::now()), 1);
  EXPECT_TRUE(waitForFileContaining(today, "[agent] INFO still in the file\n"));
  EXPECT_EQ(test::readFile(today).find("dropped"), std::string::npos);
}

// A mod's logger shares the loader's file sink: both names land in one file
// and one byte cap covers the lines of both (two sinks on one file would each
// count only their own bytes and let the file grow past the cap).
TEST(LoggerProvider, SharedLoggerWritesToTheSameFilesUnderItsOwnName) {
  test::TempDir dir;
  LoggerProvider provider;
  const std::string base = (dir.path() / "logs" / "game").string();
  constexpr std::size_t kCap = 300;
  auto loader = provider.createFile("loader", base, kCap, Level::Info);
  auto mod = provider.createShared("mod", "loader", Level::Debug);
  ASSERT_NE(mod.get(), loader.get());
  EXPECT_EQ(mod->prefix(), "mod");

  constexpr int kLines = 12;
  for (int i = 0; i < kLines; ++i) {
    loader->log(Level::Info, "loader line {:02}", i);
    mod->log(Level::Debug, "mod line {:02}", i);
    loader->log(Level::Debug, "dropped {}", i);
  }
  // Every file of today's date, oldest first, once the last line has arrived.
  const auto date = FileSink::dateOf(std::chrono::system_clock::now());
  std::vector<std::string> files;
  std::string all;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  do {
    files.clear();
    all.clear();
    for (int index = 1; fs::exists(FileSink::filenameFor(base, date, index)); ++index) {
      files.push_back(test::readFile(FileSink::filenameFor(base, date, index)));
      all += files.back();
    }
    if (all.find(mg::format("mod line {:02}\n", kLines - 1)) != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  } while (std::chrono::steady_clock::now() < deadline);

  EXPECT_GT(files.size(), 2u);
  // The cap is passed by at most one line, whichever logger wrote it.
  for (const auto& text : files) EXPECT_LT(text.size(), kCap + 60);
  for (int i = 0; i < kLines; ++i) {
    EXPECT_NE(all.find(mg::format("[loader] INFO loader line {:02}\n", i)), std::string::npos) << i;
    EXPECT_NE(all.find(mg::format("[mod] DEBUG mod line {:02}\n", i)), std::string::npos) << i;
  }
  EXPECT_EQ(all.find("dropped"), std::string::npos);
}

TEST(LoggerProvider, SharingNeedsAnExistingLoggerAndAFreeName) {
  LoggerProvider provider;
  auto loader = provider.createConsole("loader", Level::Info);
  auto taken = provider.createConsole("taken", Level::Warn);

  EXPECT_EQ(provider.createShared("taken", "loader", Level::Trace).get(), taken.get());
  EXPECT_EQ(taken->level(), Level::Warn);

  try {
    provider.createShared("mod", "Loader", Level::Info);
    ADD_FAILURE() << "shared an unknown logger";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "LoggerProvider::createShared: no logger named 'Loader' to share");
  }
  EXPECT_FALSE(provider.exists("mod"));
}

// A mod's logger made at the loader's level takes the level the loader has at
// that moment and keeps it; an explicit level or a taken name still wins.
TEST(LoggerProvider, SharedLoggerAtTheSameLevelTakesItWhenMade) {
  LoggerProvider provider;
  auto loader = provider.createConsole("loader", Level::Info);
  loader->setLevel(Level::Debug);

  auto follower = provider.createSharedAtSameLevel("follower", "loader");
  EXPECT_EQ(follower->level(), Level::Debug);
  loader->setLevel(Level::Error);
  EXPECT_EQ(follower->level(), Level::Debug);
  EXPECT_EQ(provider.createSharedAtSameLevel("later", "loader")->level(), Level::Error);

  EXPECT_EQ(provider.createShared("explicit", "loader", Level::Trace)->level(), Level::Trace);
  auto taken = provider.createConsole("taken", Level::Warn);
  EXPECT_EQ(provider.createSharedAtSameLevel("taken", "loader").get(), taken.get());
  EXPECT_EQ(taken->level(), Level::Warn);
  EXPECT_THROW(provider.createSharedAtSameLevel("mod", "Loader"), std::runtime_error);
  EXPECT_FALSE(provider.exists("mod"));
}

TEST(LoggerProvider, FindsNamesExactly) {
  LoggerProvider provider;
  auto agent = provider.createConsole("Agent", Level::Info);
  auto unnamed = provider.createConsole("", Level::Info);

  EXPECT_EQ(provider.get("Agent").get(), agent.get());
  EXPECT_EQ(provider.get("").get(), unnamed.get());
  EXPECT_EQ(unnamed->prefix(), "");
  EXPECT_TRUE(provider.exists("Agent"));
  EXPECT_TRUE(provider.exists(""));
  for (const char* missing : {"agent", "AGENT", "Agent ", "Age"}) {
    EXPECT_FALSE(provider.exists(missing)) << missing;
    try {
      provider.get(missing);
      ADD_FAILURE() << "found " << missing;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), "LoggerProvider::get: unknown prefix");
    }
  }
}

TEST(LoggerManager, DestroyedProviderIsNotHandedOut) {
  auto& manager = LoggerManager::instance();
  {
    LoggerProvider provider;
    manager.setProvider(&provider);
    EXPECT_EQ(&manager.provider(), &provider);
  }
  try {
    manager.provider();
    ADD_FAILURE() << "a destroyed provider was handed out";
  } catch (const std::runtime_error& e) {
    // Outside a game there is no loader's table to fall back on either.
    EXPECT_THAT(e.what(), ::testing::StartsWith("LoggerManager::provider: not initialized: "));
  }

  // Destroying a provider that is not the registered one leaves that one in place.
  init_marrowgate_logger();
  Provider* core = &manager.provider();
  { LoggerProvider other; }
  EXPECT_EQ(&manager.provider(), core);
  init_marrowgate_logger();
  EXPECT_EQ(&manager.provider(), core);
}

}  // namespace
}  // namespace mg::logging
