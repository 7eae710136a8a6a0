/*
 * Loads fixture libraries and checks that Registry::addFromModule appends one entry per valid
 * registration record the library itself holds. It skips records with a wrong magic or a null
 * factory, and those reached only through a dependency. The registry is process-wide and only
 * grows, so each test notes its size first and inspects only the entries after it. Mod names are
 * learnt by calling each new entry's factory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Journal.hpp"
#include "mod/LoadLibrary.hpp"
#include "mod/Registry.hpp"

namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using namespace mg::mod;

// On failure the test goes on with a null handle, which addFromModule treats as adding nothing.
void* open(const std::string& path) {
  void* handle = LoadModLibrary(path, false);
  EXPECT_NE(handle, nullptr) << path << ": " << LastModLibraryError();
  return handle;
}

// Names of the mods behind the entries from index `from` on, learnt by calling
// each factory (the registry itself never does).
std::vector<std::string> namesFrom(std::size_t from) {
  std::vector<std::string> names;
  const auto& entries = Registry::all();
  for (std::size_t i = from; i < entries.size(); ++i) {
    names.emplace_back(entries[i].factory(Context{})->name());
  }
  mg::fixture::journalTake();
  return names;
}

TEST(Registry, AddsOneEntryPerValidRecordOfTheModuleItself) {
  struct Case {
    const char* path;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {MGFX_PATH_TWO_MODS, {"alpha", "beta"}},
      {MGFX_PATH_BAD_MAGIC, {"first", "third"}},
      {MGFX_PATH_NULL_FACTORY, {"kept"}},
      {MGFX_PATH_SAME_FACTORY_TWICE, {"twin", "twin"}},
      {MGFX_PATH_NO_SECTION, {}},
      {MGFX_PATH_RECORDS_DEPENDENCY, {"dependency"}},
      // Its dependency's records are found through its handle but are not its own.
      {MGFX_PATH_DEPENDS_ON_RECORDS, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    void* handle = open(c.path);
    // Counted per library, since earlier rows and tests have already added entries.
    const std::size_t before = Registry::all().size();
    EXPECT_EQ(Registry::addFromModule(handle), c.names.size());
    ASSERT_EQ(Registry::all().size(), before + c.names.size());
    EXPECT_THAT(namesFrom(before), ElementsAreArray(c.names));
    for (std::size_t i = before; i < Registry::all().size(); ++i) {
      const auto& entry = Registry::all()[i];
      // Entries built from these records carry the default id, name and version.
      EXPECT_EQ(entry.id, "<unknown>");
      EXPECT_EQ(entry.name, "<unnamed>");
      EXPECT_EQ(entry.version, "0.0.0");
    }
  }
}

TEST(Registry, DependentModuleReallySeesItsDependencysBounds) {
  // Guards the fixture: without the ownership check the dependency's records
  // would be counted for the dependent module.
  void* handle = open(MGFX_PATH_DEPENDS_ON_RECORDS);
  // The dependent library does resolve the records' start symbol through its handle, so a zero
  // count shows those records are rejected as not its own.
  EXPECT_NE(LoadModSymbol(handle, "__start_mgmods"), nullptr);
  EXPECT_EQ(Registry::addFromModule(handle), 0u);
}

TEST(Registry, SameFactoryTwiceGivesTwoEntriesWithOneTarget) {
  const std::size_t before = Registry::all().size();
  ASSERT_EQ(Registry::addFromModule(open(MGFX_PATH_SAME_FACTORY_TWICE)), 2u);
  using Fn = std::unique_ptr<Base> (*)(const Context&);
  // target yields the plain function pointer held by each std::function, or null if it holds
  // another type; hence the check before comparing.
  const auto* first = Registry::all()[before].factory.target<Fn>();
  const auto* second = Registry::all()[before + 1].factory.target<Fn>();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(*first, *second);
}

TEST(Registry, ModulesAppendInLoadOrder) {
  const std::size_t before = Registry::all().size();
  ASSERT_EQ(Registry::addFromModule(open(MGFX_PATH_TWO_MODS)), 2u);
  ASSERT_EQ(Registry::addFromModule(open(MGFX_PATH_SINGLE_A)), 1u);
  EXPECT_THAT(namesFrom(before), ElementsAre("alpha", "beta", "single_a"));
}

TEST(Registry, ComparesAgainstTheCurrentMagic) {
  const std::uint64_t saved = kModRegMagic;
  // Flipping one bit of the magic the registry compares against makes the fixture's usual records
  // fail and the one that normally fails, 'second', pass. Restoring it before the expectations
  // keeps later tests on the real value.
  kModRegMagic = kModRegMagicValue ^ 1u;
  const std::size_t before = Registry::all().size();
  const auto added = Registry::addFromModule(open(MGFX_PATH_BAD_MAGIC));
  kModRegMagic = saved;
  EXPECT_EQ(added, 1u);
  EXPECT_THAT(namesFrom(before), ElementsAre("second"));
}

TEST(Registry, NullHandleAddsNothing) {
  const std::size_t before = Registry::all().size();
  EXPECT_EQ(Registry::addFromModule(nullptr), 0u);
  EXPECT_EQ(Registry::all().size(), before);
}

}  // namespace
