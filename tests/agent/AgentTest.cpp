/*
 * Tests how the agent is built against a generated game directory. They cover the data and logs
 * directories derived from gameDir, which mod files are discovered, and how the API library is
 * opened and its services table filled. They also cover how a missing or broken API library is
 * reported. The tests read the agent's private members directly, and they use dlopen with
 * RTLD_NOLOAD to check whether the library is loaded.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

#include "agent/Agent.hpp"
#include "marrowgate/LoaderVersion.hpp"
#include "marrowgate/Services.hpp"
#include "tests/agent/GameDir.hpp"
#include "tests/support/TempDir.hpp"

namespace mg {
// Exported by the agent library to mods (api/PublishedLoaderVersion.cpp).
extern const Version publishedLoaderVersion;
}  // namespace mg

namespace {
namespace fs = std::filesystem;
using mg::Agent::Agent;
using mg::test::GameDir;
using mg::test::TempDir;

// Runs the test body with another working directory, restoring it after.
class WorkingDir {
 public:
  // Saves the current directory before switching. The destructor restores it even when an
  // assertion ends the test early, so later tests start from the original directory.
  explicit WorkingDir(const fs::path& p) : saved_(fs::current_path()) { fs::current_path(p); }
  ~WorkingDir() { fs::current_path(saved_); }

 private:
  fs::path saved_;
};

// Collects only the names, in a sorted set, so comparisons do not depend on the unordered_map's
// order.
std::set<std::string> keys(const std::unordered_map<std::string, fs::path>& m) {
  std::set<std::string> k;
  for (const auto& [name, path] : m) k.insert(name);
  return k;
}

TEST(Agent, DerivesDirectoriesFromGameDir) {
  GameDir game;
  Agent agent(mg::Agent::ArgumentMap{{"gameDir", game.path().string()}, {"username", "x"}});
  EXPECT_EQ(agent.context_.gameDir, game.path());
  EXPECT_EQ(agent.context_.dataDir, game.path() / "data");
  EXPECT_EQ(agent.context_.logsDir, game.path() / "logs");
  EXPECT_EQ(agent.context_.contextVersion, 1);
  EXPECT_EQ(agent.context_.reserved0, 0);
  EXPECT_EQ(agent.context_.reserved1, 0);
  EXPECT_FALSE(fs::exists(game.path() / "data"));  // nothing is created
  // Built from arguments alone, the agent has no JVMTI environment but does have a loader.
  EXPECT_EQ(agent.jvmti_, nullptr);
  EXPECT_NE(agent.loader_, nullptr);
}

TEST(Agent, UsesWorkingDirectoryWithoutGameDirAndKeepsRelativePathsRelative) {
  GameDir game({"single_a"});
  // Declared after game so it is destroyed first, which restores the directory before the game
  // directory object goes away.
  WorkingDir cwd(game.path());
  Agent fromCwd(mg::Agent::ArgumentMap{});
  EXPECT_EQ(fromCwd.context_.gameDir, fs::current_path());
  EXPECT_EQ(fromCwd.context_.logsDir, fs::current_path() / "logs");

  // These paths are relative to the working directory, so this builds inner/mods inside the game
  // directory with the API library and one module.
  fs::create_directories("inner/mods");
  fs::copy_file(game.mods() / "MarrowgateApi.mgmod", "inner/mods/MarrowgateApi.mgmod");
  fs::copy_file(game.mods() / "single_a.mgmod", "inner/mods/single_a.mgmod");
  Agent relative(mg::Agent::ArgumentMap{{"gameDir", "inner"}});
  EXPECT_EQ(relative.context_.gameDir, fs::path("inner"));
  EXPECT_EQ(relative.context_.dataDir, fs::path("inner") / "data");
  ASSERT_EQ(keys(relative.mods_), std::set<std::string>{"single_a.mgmod"});
  // Even with a relative gameDir, each module path is made absolute against the working directory.
  EXPECT_TRUE(relative.mods_.at("single_a.mgmod").is_absolute());
  EXPECT_EQ(relative.mods_.at("single_a.mgmod"), fs::current_path() / "inner" / "mods" / "single_a.mgmod");
}

TEST(Agent, DiscoveryMatchesTheExactExtensionOnlyAtTopLevel) {
  TempDir dir;
  // Only a.mgmod and x.y.z.mgmod here end in exactly the lowercase extension after a non-empty
  // stem. The case variants, the bare .mgmod, and names with extra or missing characters around
  // the extension are expected to be skipped, as is e.so.
  for (const char* file :
       {"a.mgmod", "A.MGMOD", "b.MgMod", ".mgmod", "c.mgmod.bak", "x.y.z.mgmod", "mgmod", "d.mgmodx", "e.so"}) {
    mg::test::writeFile(dir / file, "");
  }
  // A directory and a symlink that carry the extension are expected to count; f.mgmod, one level
  // down, is not.
  fs::create_directories(dir / "sub.mgmod");
  fs::create_directories(dir / "nested");
  mg::test::writeFile(dir / "nested" / "f.mgmod", "");
  fs::create_symlink(dir / "a.mgmod", dir / "link.mgmod");

  GameDir game;
  Agent agent(mg::Agent::ArgumentMap{{"gameDir", game.path().string()}});
  auto found = agent.findMods((dir.path() / ".").string());
  EXPECT_EQ(keys(found), (std::set<std::string>{"a.mgmod", "x.y.z.mgmod", "sub.mgmod", "link.mgmod"}));
  // Absolute but not canonical: the directory keeps the form it was given in.
  EXPECT_EQ(found.at("sub.mgmod"), dir.path() / "." / "sub.mgmod");
}

TEST(Agent, OpensTheApiLibraryAndLeavesItAndItselfOutOfTheModules) {
  GameDir game({"single_a"});
  mg::test::writeFile(game.mods() / "Marrowgate.mgmod", "a copy of the agent library");
  Agent agent(mg::Agent::ArgumentMap{{"gameDir", game.path().string()}});
  EXPECT_EQ(keys(agent.mods_), std::set<std::string>{"single_a.mgmod"});
  const std::string api = (game.mods() / "MarrowgateApi.mgmod").string();
  // RTLD_NOLOAD returns a handle only if the library is already loaded, so a non-null result shows
  // the agent opened it. dlclose drops the extra reference this call took.
  void* handle = dlopen(api.c_str(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(handle, nullptr) << "the API library was not opened";
  if (handle != nullptr) dlclose(handle);
}

TEST(Agent, FillsTheApiLibrarysServicesTableWithTheVersionItExports) {
  GameDir game;
  Agent agent(mg::Agent::ArgumentMap{{"gameDir", game.path().string()}});
  const std::string api = (game.mods() / "MarrowgateApi.mgmod").string();
  void* handle = dlopen(api.c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(handle, nullptr) << "the API library was not opened";
  // The table is found by its exported symbol. A size equal to sizeof(Services) shows both sides
  // agree on its layout.
  const auto* table = static_cast<const mg::Services*>(dlsym(handle, mg::kServicesSymbol));
  ASSERT_NE(table, nullptr);
  EXPECT_EQ(table->version, mg::kServicesVersion);
  EXPECT_EQ(table->size, sizeof(mg::Services));
  EXPECT_EQ(table->loaderVersion, mg::publishedLoaderVersion);
  dlclose(handle);
}

TEST(Agent, WithoutApiLibraryPrintsFatalLineAndLoadsNothing) {
  for (bool withModules : {false, true}) {
    SCOPED_TRACE(withModules ? "modules present" : "empty mods directory");
    // The false argument leaves the API library out, as the expected fatal line shows. Both an
    // empty and a populated mods folder must load nothing.
    GameDir game(withModules ? std::vector<std::string>{"single_a"} : std::vector<std::string>{}, false);
    testing::internal::CaptureStderr();
    Agent agent(mg::Agent::ArgumentMap{{"gameDir", game.path().string()}});
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "FATAL: Could not locate API: mod loader is not loaded\n");
    EXPECT_TRUE(agent.mods_.empty());
  }
}

TEST(Agent, ReportsAnApiLibraryThatCannotBeOpenedAndCarriesOn) {
  GameDir game({"single_a"}, false);
  // The API file here is not a library. The error output must name its path, yet discovery still
  // yields the module.
  mg::test::writeFile(game.mods() / "MarrowgateApi.mgmod", "not a library");
  testing::internal::CaptureStderr();
  Agent agent(mg::Agent::ArgumentMap{{"gameDir", game.path().string()}});
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find((game.mods() / "MarrowgateApi.mgmod").string()), std::string::npos) << err;
  EXPECT_EQ(keys(agent.mods_), std::set<std::string>{"single_a.mgmod"});
}

TEST(Agent, MissingOrUnlistableModsDirectoryFailsConstruction) {
  TempDir missing;
  // A missing mods directory and a file in its place both make construction throw.
  EXPECT_THROW(Agent(mg::Agent::ArgumentMap{{"gameDir", missing.path().string()}}), fs::filesystem_error);
  TempDir notADirectory;
  mg::test::writeFile(notADirectory / "mods", "a file where the folder should be");
  EXPECT_THROW(Agent(mg::Agent::ArgumentMap{{"gameDir", notADirectory.path().string()}}), fs::filesystem_error);
}

TEST(Agent, InstanceThrowsBeforeTheAgentIsBuilt) {
  EXPECT_THROW(Agent::instance(), std::runtime_error);  // no singleton in this process yet
}

}  // namespace
