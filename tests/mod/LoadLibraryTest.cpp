#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mod/LoadLibrary.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using ::testing::HasSubstr;
using namespace mg::mod;

using AskFn = int (*)();

TEST(LoadModLibrary, GlobalFlagDecidesWhetherLaterModulesSeeTheSymbols) {
  void* local = LoadModLibrary(MGFX_PATH_GLOBAL_PROVIDER, false);
  ASSERT_NE(local, nullptr) << LastModLibraryError();
  EXPECT_EQ(LoadModLibrary(MGFX_PATH_GLOBAL_CONSUMER, false), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("mgfxGlobalAnswer"));
  EXPECT_TRUE(CloseModLibrary(local));

  void* global = LoadModLibrary(MGFX_PATH_GLOBAL_PROVIDER, true);
  ASSERT_NE(global, nullptr) << LastModLibraryError();
  void* consumer = LoadModLibrary(MGFX_PATH_GLOBAL_CONSUMER, false);
  ASSERT_NE(consumer, nullptr) << LastModLibraryError();
  auto ask = reinterpret_cast<AskFn>(LoadModSymbol(consumer, "mgfxAskProvider"));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask(), 42);
  EXPECT_TRUE(CloseModLibrary(consumer));
  EXPECT_TRUE(CloseModLibrary(global));
}

TEST(LoadModLibrary, UnresolvedSymbolFailsAtOpenWithTheLoadersReason) {
  EXPECT_EQ(LoadModLibrary(MGFX_PATH_UNRESOLVED, false), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("mgfxNowhere"));
  // Reading the reason consumes it.
  EXPECT_EQ(LastModLibraryError(), "");
}

TEST(LoadModLibrary, RefusesPathsThatNameNoModule) {
  mg::test::TempDir dir;
  const std::string missing = (dir / "missing.mgmod").string();
  struct Case {
    std::string path;
    std::string reason;
  };
  const Case cases[] = {
      {missing, missing},
      // dlopen("") would hand back the main program.
      {"", "empty module path"},
      {std::string(MGFX_PATH_NO_SECTION) + std::string(1, '\0') + "x", "NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadModLibrary(c.path, false), nullptr) << c.path;
    EXPECT_THAT(LastModLibraryError(), HasSubstr(c.reason)) << c.path;
  }
}

TEST(LoadModSymbol, FindsOnlyWhatTheModuleHas) {
  void* handle = LoadModLibrary(MGFX_PATH_NO_SECTION, false);
  ASSERT_NE(handle, nullptr) << LastModLibraryError();
  EXPECT_NE(LoadModSymbol(handle, "mgfxNoSection"), nullptr);
  EXPECT_EQ(LoadModSymbol(handle, "mgfxNotThere"), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("mgfxNotThere"));
  // A null handle would otherwise search the whole process.
  EXPECT_EQ(LoadModSymbol(nullptr, "malloc"), nullptr);
  EXPECT_TRUE(CloseModLibrary(handle));
  EXPECT_FALSE(CloseModLibrary(nullptr));
}

}  // namespace
