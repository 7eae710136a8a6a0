/*
 * Checks ModLoader with fixture modules that record events into a journal, read and cleared by
 * journalTake. It covers how loadModule counts, registers and creates the mods of a module, and
 * the order of starting, stopping, deleting and closing. It also checks how faults while opening,
 * creating, starting or stopping are reported. Registry::all() is process-wide, so tests compare
 * against its size before loading. The fixture clears the journal before each test and gives
 * loaders a RecordingLogger whose lines and levels capture what was logged.
 */
#include <dlfcn.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Journal.hpp"
#include "mod/Loader.hpp"
#include "mod/Registry.hpp"
#include "tests/mod/RecordingLogger.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using mg::fixture::journalTake;
using mg::mod::Context;
using mg::mod::ModLoader;
using mg::mod::Registry;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

std::vector<std::string> modNames(const ModLoader& loader) {
  std::vector<std::string> names;
  // "name@version" per mod, in the loader's order.
  for (const auto& mod : loader.mods) names.push_back(mod.name + "@" + mod.version);
  return names;
}

// Whether the process holds the module; asks without keeping it open.
bool isLoaded(const char* path) {
  // RTLD_NOLOAD gives a handle only for a module already in the process, without loading it. That
  // handle is still a reference, so it is closed at once.
  void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

class ModLoaderTest : public ::testing::Test {
 protected:
  void SetUp() override { journalTake(); }

  std::shared_ptr<mg::test::RecordingLogger> logger_ = std::make_shared<mg::test::RecordingLogger>();
  // "game" is the game directory that modules record as "gameDir:game" when loaded.
  Context context_{"game", "game/data", "game/logs"};
};

TEST_F(ModLoaderTest, TwoRecordsStartInRecordOrderAndNameTheirEntries) {
  ModLoader loader;
  loader.setLogger(logger_);
  const std::size_t before = Registry::all().size();
  // One module with two records gives two mods that share its single library entry. The registry
  // gains their entries in record order, after any left by earlier tests.
  ASSERT_EQ(loader.loadModule(MGFX_PATH_TWO_MODS, context_, false), 2u);
  EXPECT_THAT(modNames(loader), ElementsAre("alpha@1.0", "beta@2.0"));
  ASSERT_EQ(loader.libraries.size(), 1u);
  EXPECT_EQ(loader.mods[0].library, loader.libraries[0]);
  EXPECT_EQ(loader.mods[1].library, loader.libraries[0]);
  const auto& entries = Registry::all();
  EXPECT_EQ(entries[before].name, "alpha");
  EXPECT_EQ(entries[before].version, "1.0");
  // No id is given here, so the registry shows "<unknown>".
  EXPECT_EQ(entries[before].id, "<unknown>");
  EXPECT_EQ(entries[before + 1].name, "beta");

  loader.startAll();
  // A second startAll starts every mod again, logging and journaling each start once more.
  loader.startAll();
  EXPECT_THAT(logger_->lines, ElementsAre("Starting alpha, Version: 1.0", "Starting beta, Version: 2.0",
                                          "Starting alpha, Version: 1.0", "Starting beta, Version: 2.0"));
  EXPECT_THAT(journalTake(), ElementsAre("start:alpha", "start:beta", "start:alpha", "start:beta"));
}

TEST_F(ModLoaderTest, ModulesStartInLoadOrderAndStopInReverse) {
  ModLoader loader;
  loader.setLogger(logger_);
  ASSERT_EQ(loader.loadModule(MGFX_PATH_SINGLE_A, context_, false), 1u);
  ASSERT_EQ(loader.loadModule(MGFX_PATH_SINGLE_B, context_, false), 1u);
  EXPECT_THAT(journalTake(), ElementsAre("gameDir:game", "gameDir:game"));
  loader.startAll();
  loader.stopAll();
  // Stops run in reverse of starting, so a later module stops before one it may depend on.
  EXPECT_THAT(journalTake(), ElementsAre("start:single_a", "start:single_b", "stop:single_b", "stop:single_a"));
}

TEST_F(ModLoaderTest, ModuleWithoutRecordsStaysOpenAndMakesNothing) {
  ModLoader loader;
  loader.setLogger(logger_);
  // A module with no records returns 0 mods yet stays open and listed in libraries, so startAll
  // has nothing to log.
  EXPECT_EQ(loader.loadModule(MGFX_PATH_NO_SECTION, context_, false), 0u);
  EXPECT_EQ(loader.loadModule(MGFX_PATH_DEPENDS_ON_RECORDS, context_, false), 0u);
  EXPECT_EQ(loader.libraries.size(), 2u);
  EXPECT_THAT(loader.mods, IsEmpty());
  loader.startAll();
  EXPECT_THAT(logger_->lines, IsEmpty());
}

TEST_F(ModLoaderTest, SameModuleTwiceKeepsOneHandleTwiceAndMakesTwoSets) {
  ModLoader loader;
  loader.setLogger(logger_);
  ASSERT_EQ(loader.loadModule(MGFX_PATH_SINGLE_A, context_, false), 1u);
  ASSERT_EQ(loader.loadModule(MGFX_PATH_SINGLE_A, context_, false), 1u);
  ASSERT_EQ(loader.libraries.size(), 2u);
  // The same path loaded twice gets the same handle back, stored twice, and each load creates its
  // own mod object.
  EXPECT_EQ(loader.libraries[0], loader.libraries[1]);
  journalTake();
  loader.startAll();
  EXPECT_THAT(journalTake(), ElementsAre("start:single_a", "start:single_a"));
}

TEST_F(ModLoaderTest, UnloadAllStopsDeletesThenClosesAndIsIdempotent) {
  // Earlier tests in the same process may keep the module open.
  const bool heldElsewhere = isLoaded(MGFX_PATH_SINGLE_A);
  {
    ModLoader loader;
    loader.setLogger(logger_);
    loader.loadModule(MGFX_PATH_SINGLE_A, context_, false);
    loader.loadModule(MGFX_PATH_TWO_MODS, context_, false);
    loader.startAll();
    journalTake();
    // Stops in reverse start order, deletes in creation order, then closes the handles. Deleting
    // first keeps each destructor's code mapped while it runs.
    loader.unloadAll();
    EXPECT_THAT(journalTake(),
                ElementsAre("stop:beta", "stop:alpha", "stop:single_a", "dtor:single_a", "dtor:alpha", "dtor:beta"));
    EXPECT_THAT(loader.mods, IsEmpty());
    EXPECT_THAT(loader.libraries, IsEmpty());
    if (!heldElsewhere) {
      // Closed for good only when no earlier test still holds the module.
      EXPECT_FALSE(isLoaded(MGFX_PATH_SINGLE_A));
    }
    // A second unloadAll, and the later destruction, find nothing left to stop or delete.
    loader.unloadAll();
    EXPECT_THAT(journalTake(), IsEmpty());
  }
  EXPECT_THAT(journalTake(), IsEmpty());
}

TEST_F(ModLoaderTest, DestructionDeletesInCreationOrderWithoutStopping) {
  {
    ModLoader loader;
    loader.setLogger(logger_);
    loader.loadModule(MGFX_PATH_TWO_MODS, context_, false);
    loader.loadModule(MGFX_PATH_SINGLE_B, context_, false);
    journalTake();
  }
  // Destruction deletes mods in creation order and never calls stop, even for mods from different
  // modules.
  EXPECT_THAT(journalTake(), ElementsAre("dtor:alpha", "dtor:beta", "dtor:single_b"));
}

TEST_F(ModLoaderTest, UnopenableModuleThrowsFixedMessageCarryingPathAndReason) {
  mg::test::TempDir dir;
  const std::string missing = (dir / "missing.mgmod").string();
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {{missing, "No such file"}, {MGFX_PATH_UNRESOLVED, "mgfxNowhere"}};

  ModLoader loader;
  loader.setLogger(logger_);
  loader.loadModule(MGFX_PATH_SINGLE_A, context_, false);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t entries = Registry::all().size();
    try {
      loader.loadModule(c.path, context_, false);
      ADD_FAILURE() << "no exception";
    } catch (const mg::mod::ModuleOpenError& e) {
      // what() is the fixed text, with path and reason held apart. Catching as std::runtime_error
      // sees the same text.
      EXPECT_STREQ(e.what(), "dlopen failed: ");
      EXPECT_EQ(e.path(), c.path);
      EXPECT_THAT(e.reason(), HasSubstr(c.reason));
      // Still the runtime error a caller may catch.
      const std::runtime_error& base = e;
      EXPECT_STREQ(base.what(), "dlopen failed: ");
    }
    // A failed open leaves the loader's libraries, mods and the registry as they were.
    EXPECT_EQ(loader.libraries.size(), 1u);
    EXPECT_THAT(modNames(loader), ElementsAre("single_a@1.0"));
    EXPECT_EQ(Registry::all().size(), entries);
  }
}

TEST(ModuleOpenError, UnresolvedCxxSymbolIsAlsoShownDemangled) {
  struct Case {
    std::string reason;
    std::string expected;
  };
  const Case cases[] = {
      {"/m/a.mgmod: undefined symbol: _ZN4mgfx7nowhereEi",
       "/m/a.mgmod: undefined symbol: _ZN4mgfx7nowhereEi (mgfx::nowhere(int))"},
      {"/m/a.mgmod: undefined symbol: _ZN4mgfx7nowhereEi, version V1",
       "/m/a.mgmod: undefined symbol: _ZN4mgfx7nowhereEi (mgfx::nowhere(int)), version V1"},
      // A C name, or no symbol at all: nothing to add.
      {"/m/a.mgmod: undefined symbol: mgfxNowhere", "/m/a.mgmod: undefined symbol: mgfxNowhere"},
      {"/m/a.mgmod: invalid ELF header", "/m/a.mgmod: invalid ELF header"},
  };
  // withDemangledSymbol inserts the demangled name in parentheses right after a mangled symbol and
  // before any ", version" suffix. C names and other reasons pass through unchanged.
  for (const auto& c : cases) EXPECT_EQ(mg::mod::withDemangledSymbol(c.reason), c.expected);

  // What the system's loader really says about such a module.
  ModLoader loader;
  try {
    // With a default Context and no logger, the system loader's own reason for an unresolved C++
    // symbol still comes out demangled.
    loader.loadModule(MGFX_PATH_UNRESOLVED_CXX, Context{}, false);
    ADD_FAILURE() << "no exception";
  } catch (const mg::mod::ModuleOpenError& e) {
    EXPECT_THAT(mg::mod::withDemangledSymbol(e.reason()), HasSubstr("_ZN4mgfx7nowhereEi (mgfx::nowhere(int))"));
  }
}

// A fault while creating the middle of three mods: the handle and all three
// entries stay, the first object stays, the third is never made.
TEST_F(ModLoaderTest, FaultWhileCreatingLeavesEarlierModsAndSkipsTheRest) {
  struct Case {
    const char* path;
    std::string message;
    std::vector<std::string> journal;
  };
  // A bare `throw 42` becomes the same kind of message, naming what was thrown.
  const std::string thrownInt = "an exception of type int (not a std::exception)";
  // Each faulty module has three records: "before", the failing one and a third. All three
  // registry entries exist before any object is made. Entries for mods that never told their name
  // show "<unnamed>" and "0.0.0". Only "before" joins the loader's mods. An object made before its
  // name or version call threw is deleted, which journals "dtor:faulty".
  const Case cases[] = {
      {MGFX_PATH_FAULTY_FACTORY, "factory failed: faulty", {}},
      {MGFX_PATH_FAULTY_FACTORY_INT, thrownInt, {}},
      {MGFX_PATH_FAULTY_NULLRESULT, "a mod factory returned no object", {}},
      // The object made for the failing entry is deleted.
      {MGFX_PATH_FAULTY_NAME, "name failed: faulty", {"dtor:faulty"}},
      {MGFX_PATH_FAULTY_NAME_INT, thrownInt, {"dtor:faulty"}},
      // Once the mod has told its name, the message starts with it.
      {MGFX_PATH_FAULTY_VERSION, "faulty: version failed: faulty", {"dtor:faulty"}},
      {MGFX_PATH_FAULTY_VERSION_INT, "faulty: " + thrownInt, {"dtor:faulty"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    journalTake();  // the previous case's loader deleted its mods
    ModLoader loader;
    loader.setLogger(logger_);
    const std::size_t before = Registry::all().size();
    try {
      loader.loadModule(c.path, context_, false);
      ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), c.message);
    } catch (...) {
      ADD_FAILURE() << "not a std::runtime_error";
    }
    EXPECT_EQ(loader.libraries.size(), 1u);
    EXPECT_THAT(modNames(loader), ElementsAre("before@1"));
    ASSERT_EQ(Registry::all().size(), before + 3);
    EXPECT_EQ(Registry::all()[before].name, "before");
    EXPECT_EQ(Registry::all()[before + 1].name, "<unnamed>");
    EXPECT_EQ(Registry::all()[before + 1].version, "0.0.0");
    EXPECT_EQ(Registry::all()[before + 2].name, "<unnamed>");
    EXPECT_EQ(journalTake(), c.journal);
  }
}

// Only mods whose start() returned are stopped: a mod that saves in stop()
// must not overwrite its save unstarted.
TEST_F(ModLoaderTest, StopsOnlyModsWhoseStartReturned) {
  {
    ModLoader loader;
    loader.setLogger(logger_);
    ASSERT_EQ(loader.loadModule(MGFX_PATH_SINGLE_A, context_, false), 1u);
    journalTake();
    // A loader that never started its mods stops nothing.
    loader.stopAll();
    EXPECT_THAT(journalTake(), IsEmpty());
  }
  journalTake();
  ModLoader loader;
  loader.setLogger(logger_);
  // "faulty" throws from start, so "after" never starts. The exception names the mod and its file
  // before the mod's own reason.
  ASSERT_EQ(loader.loadModule(MGFX_PATH_FAULTY_START, context_, false), 3u);
  try {
    loader.startAll();
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    // Which mod, which file, then the mod's own reason.
    EXPECT_EQ(std::string(e.what()), std::string("faulty (") + MGFX_PATH_FAULTY_START + "): start failed: faulty");
  }
  // The failing mod's line is written before it starts; "after" never starts.
  EXPECT_THAT(logger_->lines, ElementsAre("Starting before, Version: 1", "Starting faulty, Version: 1"));
  EXPECT_THAT(journalTake(), ElementsAre("start:before", "start:faulty"));
  loader.stopAll();
  // Only "before" finished start, so only it is stopped.
  EXPECT_THAT(journalTake(), ElementsAre("stop:before"));
}

TEST_F(ModLoaderTest, ThrowingStopIsLoggedAndTheOthersStillStop) {
  ModLoader loader;
  loader.setLogger(logger_);
  ASSERT_EQ(loader.loadModule(MGFX_PATH_FAULTY_STOP, context_, false), 3u);
  loader.startAll();
  journalTake();
  // Cleared so that only lines written by stopAll are checked.
  logger_->lines.clear();
  logger_->levels.clear();
  // stopAll catches the faulty stop and logs it at Error level, naming the mod and its file. It
  // still stops the others in reverse order and does not throw.
  EXPECT_NO_THROW(loader.stopAll());
  EXPECT_THAT(journalTake(), ElementsAre("stop:after", "stop:faulty", "stop:before"));
  EXPECT_THAT(logger_->lines, ElementsAre(std::string("Stopping mods failed: faulty (") + MGFX_PATH_FAULTY_STOP +
                                          "): stop failed: faulty"));
  EXPECT_THAT(logger_->levels, ElementsAre(mg::logging::Level::Error));
}

TEST_F(ModLoaderTest, StartWithoutLoggerWritesTheLineToStandardError) {
  ModLoader loader;
  loader.loadModule(MGFX_PATH_SINGLE_A, context_, false);
  ::testing::internal::CaptureStderr();
  loader.startAll();
  EXPECT_THAT(::testing::internal::GetCapturedStderr(), HasSubstr("Starting single_a, Version: 1.0\n"));
  // The journal still holds "gameDir:game" from loading, since SetUp cleared it before the load.
  EXPECT_THAT(journalTake(), ElementsAre("gameDir:game", "start:single_a"));
}

}  // namespace
