/*
 * Checks how module paths in UTF-8 text become UTF-16 paths on Windows. Malformed text and paths
 * longer than the limit are refused with the loader's own message before the system sees them.
 * Text and paths convert both ways, including names that hold lone surrogates. A file sink given
 * such text creates its file under a non-ASCII directory.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

#include "logging/FileSink.hpp"
#include "marrowgate/logging/Message.hpp"
#include "mod/LoadLibrary.hpp"
#include "platform/Wtf8.hpp"
#include "platform/PathText.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using namespace mg::mod;
using ::testing::HasSubstr;
using ::testing::Not;

// All bits set: the value the test expects wtf8LengthAsUtf16 to return for malformed text.
constexpr unsigned long long kMalformed = ~0ull;

// The decoding table itself is tested on every platform (tests/platform).
TEST(Wtf8, MalformedPathsNeverReachTheSystem) {
  const std::string cases[] = {
      "C:\\mods\\a\x80.mgmod",
      "C:\\mods\\\xC0\x80.mgmod",
      "C:\\mods\\\xF4\x90\x80\x80.mgmod",
      // An overlong U+0000 would cut the path to "C:\mods\ab".
      "C:\\mods\\ab\xE0\x80\x80"
      "cd.mgmod",
      "C:\\mods\\ab\xF0\x80\x80\x80"
      "cd.mgmod",
  };
  for (const auto& path : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(mg::platform::wtf8LengthAsUtf16(path.c_str()), kMalformed);
    EXPECT_EQ(LoadModLibrary(path, false), nullptr);
    // An exact message from the loader, not the "(error N)" form the system's failures carry. This
    // is what shows the call stopped before the system.
    EXPECT_EQ(LastModLibraryError(), "module path is not valid UTF-8");  // the system was not asked
  }
}

TEST(Wtf8, PathOf32767UnitsReachesTheSystemAndOneMoreIsRefused) {
  // Two-byte characters, so that counting bytes instead of units would fail.
  const std::string prefix = "C:\\";
  const auto pathOfUnits = [&](std::size_t units) {
    std::string path = prefix;
    // The loop starts at the prefix's size, so the three ASCII units count toward the total. Each
    // appended pair adds one UTF-16 unit but two bytes. For example, 32767 units is the prefix
    // plus 32764 pairs.
    for (std::size_t i = prefix.size(); i < units; ++i) path += "\xC3\xA9";
    return path;
  };
  const std::string longest = pathOfUnits(32767);
  // The asserted length is one more than the units asked for, so wtf8LengthAsUtf16 counts the
  // terminating unit as well.
  ASSERT_EQ(mg::platform::wtf8LengthAsUtf16(longest.c_str()), 32768u);
  // No such file exists. The load fails, but with a system error, which shows that the length
  // check let 32767 units through.
  EXPECT_EQ(LoadModLibrary(longest, false), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("(error "));  // the system's answer

  const std::string tooLong = pathOfUnits(32768);
  EXPECT_EQ(LoadModLibrary(tooLong, false), nullptr);
  // One unit over is refused by the loader itself, with no system error number.
  EXPECT_EQ(LastModLibraryError(), "module path is longer than 32767 UTF-16 units");
}

TEST(PathText, RoundTripsNonAsciiAndLoneSurrogateNames) {
  mg::test::TempDir dir;
  struct Case {
    std::wstring name;
    std::string text;
    bool onDisk;  // Wine keeps names as UTF-8 on Linux and cannot store a lone surrogate
  };
  const Case cases[] = {
      {L"Spiel \u00E9 dir", "Spiel \xC3\xA9 dir", true},
      {L"\U0001F600.mgmod", "\xF0\x9F\x98\x80.mgmod", true},
      {std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b",
       "a\xED\xA0\x80"
       "b",
       false},
      {std::wstring(L"z") + static_cast<wchar_t>(0xDC00), "z\xED\xB0\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each case is checked in both directions: path to text, then text back to the identical
    // UTF-16 name.
    EXPECT_EQ(mg::textFromPath(fs::path(c.name)), c.text);
    EXPECT_EQ(mg::pathFromText(c.text).native(), c.name);
    // Lone-surrogate names are checked only as text conversion and are never created on disk.
    if (!c.onDisk) continue;
    const fs::path made = dir.path() / c.name;
    ASSERT_TRUE(CreateDirectoryW(made.c_str(), nullptr));
    // A real directory's path, sent through text and back, still names that directory.
    EXPECT_TRUE(fs::is_directory(mg::pathFromText(mg::textFromPath(made))));
    bool listed = false;
    // The directory listing, converted to text, must contain the expected bytes. This shows the
    // name on disk is the UTF-16 form, not the raw bytes.
    for (const auto& e : fs::directory_iterator(dir.path())) listed |= mg::textFromPath(e.path().filename()) == c.text;
    EXPECT_TRUE(listed);
  }
  // The same kind of malformed input the loader refuses above makes pathFromText throw instead of
  // returning a path.
  EXPECT_THROW(mg::pathFromText("bad \xC0\x80"), std::runtime_error);
}

TEST(PathText, FileSinkWritesUnderANonAsciiDirectory) {
  mg::test::TempDir dir;
  const fs::path logs = dir.path() / L"Spiel \u00E9 dir" / L"logs";
  // The sink gets its base path as UTF-8 text. The directory under it does not exist yet and must
  // be made by the sink.
  mg::logging::FileSink sink(mg::textFromPath(logs / L"app"), 0);
  mg::logging::Message m;
  m.prefix = "[t]";
  m.text = "hello";
  sink.write(m);
  sink.write(m);
  // The file name the sink is expected to use: the base, an underscore, the message's date, then
  // "_1.log". It is converted back to a UTF-16 path to open it.
  const fs::path file = logs / mg::pathFromText("app_" + mg::logging::FileSink::dateOf(m.time) + "_1.log");
  const std::string content = mg::test::readFile(file);
  ASSERT_FALSE(content.empty()) << "no log file at the UTF-16 name";
  // Binary mode: every line ends in a single line feed.
  EXPECT_THAT(content, Not(HasSubstr("\r")));
  // The two writes are identical, so the size is twice one line. The summed terms give 35 bytes,
  // and the whole file is 70.
  EXPECT_EQ(content.size(), 2 * (19 + 1 + 3 + 1 + 4 + 1 + 5 + 1));
}

}  // namespace
