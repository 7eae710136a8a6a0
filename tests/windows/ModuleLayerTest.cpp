#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "marrowgate/mod/Context.hpp"
#include "mod/LoadLibrary.hpp"
#include "platform/PathText.hpp"
#include "mod/Registry.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mg::mod;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(LoadModLibraryWin, OpensFindsAndClosesARealDll) {
  void* handle = LoadModLibrary(MGFX_PATH_NO_SECTION, false);
  ASSERT_NE(handle, nullptr) << LastModLibraryError();
  // `global` has no meaning on Windows: the same module comes back.
  void* again = LoadModLibrary(MGFX_PATH_NO_SECTION, true);
  EXPECT_EQ(again, handle);
  EXPECT_TRUE(CloseModLibrary(again));

  auto answer = reinterpret_cast<int (*)()>(LoadModSymbol(handle, "mgfxNoSection"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 1);
  EXPECT_EQ(LoadModSymbol(handle, "mgfxNotThere"), nullptr);
  EXPECT_THAT(LastModLibraryError(), StartsWith("mgfxNotThere: "));
  EXPECT_TRUE(CloseModLibrary(handle));

  EXPECT_EQ(LoadModSymbol(nullptr, "mgfxNoSection"), nullptr);
  EXPECT_FALSE(CloseModLibrary(nullptr));
}

TEST(LoadModLibraryWin, FailureCarriesTheSystemsMessage) {
  mg::test::TempDir dir;
  mg::test::writeFile(dir / "text.mgmod", "not a DLL");
  struct Case {
    fs::path path;
    const char* code;
  };
  const Case cases[] = {
      {dir / "missing.mgmod", "(error 126)"},  // module not found
      {dir / "text.mgmod", "(error 193)"},     // not a valid image
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadModLibrary(mg::textFromPath(c.path), false), nullptr);
    const std::string reason = LastModLibraryError();
    EXPECT_THAT(reason, HasSubstr(c.code));
    // The system's own words come first, not just the number.
    EXPECT_GT(reason.size(), std::string(c.code).size() + 2) << reason;
    EXPECT_EQ(LastModLibraryError(), "");  // reading it consumed it
  }
}

// A partial download: the Windows loader checks the image against the file
// itself, so a DLL cut short is an error with the system's reason, not a crash.
TEST(LoadModLibraryWin, DllCutShortFailsWithTheSystemsReason) {
  mg::test::TempDir dir;
  const std::string whole = mg::test::readFile(MG_HELLO_MOD);
  for (const std::size_t length : {64u, 1000u, 3000u, 20000u, static_cast<unsigned>(whole.size() / 2)}) {
    SCOPED_TRACE(length);
    ASSERT_LT(length, whole.size());
    const fs::path cut = dir / ("cut" + std::to_string(length) + ".mgmod");
    mg::test::writeFile(cut, whole.substr(0, length));
    EXPECT_EQ(LoadModLibrary(mg::textFromPath(cut), false), nullptr);
    EXPECT_THAT(LastModLibraryError(), HasSubstr("(error "));
  }
}

std::vector<std::string> namesOf(std::size_t from) {
  std::vector<std::string> names;
  const Context context;
  for (std::size_t i = from; i < Registry::all().size(); ++i) {
    names.emplace_back(Registry::all()[i].factory(context)->name());
  }
  return names;
}

TEST(RegistryWin, ReadsTheRecordsOfRealModDlls) {
  struct Case {
    const char* path;
    std::vector<std::string> names;
    bool anyOrder;  // records from several source files
  };
  const Case cases[] = {
      {MGFX_PATH_BAD_MAGIC, {"first", "third"}, false},
      {MGFX_PATH_NULL_FACTORY, {"kept"}, false},
      {MGFX_PATH_SAME_FACTORY_TWICE, {"twin", "twin"}, false},
      {MGFX_PATH_TWO_MODS, {"alpha", "beta"}, true},
      {MGFX_PATH_NO_SECTION, {}, false},
      // Built by the SDK's function with --gc-sections: its fragment keeps them.
      {MG_WIN_SDK_GC, {"Alpha", "Beta", "Gamma"}, true},
      // The same link without the fragment loses every record.
      {MG_WIN_SDK_GC_UNKEPT, {}, false},
      {MG_HELLO_MOD, {"HelloMod"}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    void* handle = LoadModLibrary(c.path, false);
    ASSERT_NE(handle, nullptr) << LastModLibraryError();
    const std::size_t before = Registry::all().size();
    EXPECT_EQ(Registry::addFromModule(handle), c.names.size());
    std::vector<std::string> names = namesOf(before);
    std::vector<std::string> expected = c.names;
    if (c.anyOrder) {
      std::sort(names.begin(), names.end());
      std::sort(expected.begin(), expected.end());
    }
    EXPECT_EQ(names, expected);
  }
  EXPECT_EQ(Registry::addFromModule(nullptr), 0u);
}

TEST(RegistryWin, ModFromANonAsciiDirectoryLoadsByItsUtf8Path) {
  mg::test::TempDir dir;
  const fs::path mods = dir.path() / L"Spiel \u00E9 dir" / L"mods";
  fs::create_directories(mods);
  const fs::path copy = mods / L"\u00FCber.mgmod";
  fs::copy_file(MG_HELLO_MOD, copy);  // needs no other DLL beside it

  void* handle = LoadModLibrary(mg::textFromPath(copy), false);
  ASSERT_NE(handle, nullptr) << LastModLibraryError();
  const std::size_t before = Registry::all().size();
  EXPECT_EQ(Registry::addFromModule(handle), 1u);
  EXPECT_EQ(namesOf(before), std::vector<std::string>{"HelloMod"});
}

}  // namespace
