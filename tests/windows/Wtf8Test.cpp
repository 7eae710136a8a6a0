#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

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

constexpr unsigned long long kMalformed = ~0ull;

TEST(Wtf8, CountsAndConvertsEveryKindOfSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    bool malformed;
    std::vector<std::uint16_t> units;  // without the terminator
  };
  const Case cases[] = {
      {"empty", "", false, {}},
      {"ascii", "abc", false, {'a', 'b', 'c'}},
      {"two bytes", "\xC3\xA9", false, {0xE9}},
      {"three bytes", "\xE2\x82\xAC", false, {0x20AC}},
      {"encoded surrogate", "\xED\xA0\x80", false, {0xD800}},
      {"overlong three bytes", "\xE0\x81\x81", false, {0x41}},
      {"outside the BMP", "\xF0\x9F\x98\x80", false, {0xD83D, 0xDE00}},
      {"last code point", "\xF4\x8F\xBF\xBF", false, {0xDBFF, 0xDFFF}},
      {"overlong four bytes", "\xF0\x80\x81\x81", false, {0x41}},
      {"mixed", "a\xC3\xA9 \xF0\x9F\x98\x80z", false, {'a', 0xE9, ' ', 0xD83D, 0xDE00, 'z'}},
      {"stray continuation", "a\x80", true, {}},
      {"lead C0", "\xC0\x80", true, {}},
      {"lead C1", "\xC1\xBF", true, {}},
      {"lead F5", "\xF5\x80\x80\x80", true, {}},
      {"lead FF", "\xFF", true, {}},
      {"two bytes cut short", "a\xC3", true, {}},
      {"three bytes cut short", "\xE2\x82", true, {}},
      {"four bytes cut short", "\xF0\x9F\x98", true, {}},
      {"continuation replaced by ascii", "\xC3" "b", true, {}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned long long count = mg::platform::wtf8LengthAsUtf16(c.bytes.c_str());
    if (c.malformed) {
      EXPECT_EQ(count, kMalformed);
      EXPECT_EQ(LoadModLibrary(c.bytes, false), nullptr);
      EXPECT_EQ(LastModLibraryError(), "module path is not valid UTF-8");  // the system was not asked
      continue;
    }
    ASSERT_EQ(count, c.units.size() + 1);
    // One spare unit past the capacity shows nothing is written beyond it.
    std::vector<char16_t> out(count + 1, static_cast<char16_t>(0xFFFF));
    mg::platform::wtf8ToUtf16(c.bytes.c_str(), out.data());
    std::vector<std::uint16_t> expected = c.units;
    expected.push_back(0);
    expected.push_back(0xFFFF);
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.end()), expected);
  }
}

TEST(Wtf8, PathOf32767UnitsReachesTheSystemAndOneMoreIsRefused) {
  // Two-byte characters, so that counting bytes instead of units would fail.
  const std::string prefix = "C:\\";
  const auto pathOfUnits = [&](std::size_t units) {
    std::string path = prefix;
    for (std::size_t i = prefix.size(); i < units; ++i) path += "\xC3\xA9";
    return path;
  };
  const std::string longest = pathOfUnits(32767);
  ASSERT_EQ(mg::platform::wtf8LengthAsUtf16(longest.c_str()), 32768u);
  EXPECT_EQ(LoadModLibrary(longest, false), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("(error "));  // the system's answer

  const std::string tooLong = pathOfUnits(32768);
  EXPECT_EQ(LoadModLibrary(tooLong, false), nullptr);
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
      {std::wstring(L"a") + static_cast<wchar_t>(0xD800) + L"b", "a\xED\xA0\x80" "b", false},
      {std::wstring(L"z") + static_cast<wchar_t>(0xDC00), "z\xED\xB0\x80", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(mg::textFromPath(fs::path(c.name)), c.text);
    EXPECT_EQ(mg::pathFromText(c.text).native(), c.name);
    if (!c.onDisk) continue;
    const fs::path made = dir.path() / c.name;
    ASSERT_TRUE(CreateDirectoryW(made.c_str(), nullptr));
    EXPECT_TRUE(fs::is_directory(mg::pathFromText(mg::textFromPath(made))));
    bool listed = false;
    for (const auto& e : fs::directory_iterator(dir.path())) listed |= mg::textFromPath(e.path().filename()) == c.text;
    EXPECT_TRUE(listed);
  }
  EXPECT_THROW(mg::pathFromText("bad \xC0\x80"), std::runtime_error);
}

TEST(PathText, FileSinkWritesUnderANonAsciiDirectory) {
  mg::test::TempDir dir;
  const fs::path logs = dir.path() / L"Spiel \u00E9 dir" / L"logs";
  mg::logging::FileSink sink(mg::textFromPath(logs / L"app"), 0);
  mg::logging::Message m;
  m.prefix = "[t]";
  m.text = "hello";
  sink.write(m);
  sink.write(m);
  const fs::path file = logs / mg::pathFromText("app_" + mg::logging::FileSink::dateOf(m.time) + "_1.log");
  const std::string content = mg::test::readFile(file);
  ASSERT_FALSE(content.empty()) << "no log file at the UTF-16 name";
  // Binary mode: every line ends in a single line feed.
  EXPECT_THAT(content, Not(HasSubstr("\r")));
  EXPECT_EQ(content.size(), 2 * (19 + 1 + 3 + 1 + 4 + 1 + 5 + 1));
}

}  // namespace
