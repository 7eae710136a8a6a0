/*
 * Tests semantic version parsing and ordering, version range parsing and matching, and the
 * normalising of game and java version strings into versions. Most tests are table-driven: each
 * row gives an input and either the expected result or a fragment of the expected error. The last
 * test ties normalised running versions to ranges.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "mod/Version.hpp"
#include "mod/VersionRange.hpp"

namespace {

using mg::mod::normaliseGameVersion;
using mg::mod::normaliseJavaVersion;
using mg::mod::parseVersion;
using mg::mod::Version;
using mg::mod::VersionRange;

// value() throws std::bad_optional_access when the text does not parse, so a bad literal fails the
// test that uses it.
Version v(const char* text) { return parseVersion(text).version.value(); }

TEST(Version, OrdersAsSemanticVersioningDoes) {
  // Each is less than the next: semantic versioning's own example and more.
  const char* const ascending[] = {"0.9.9",      "1.0.0-alpha",  "1.0.0-alpha.1", "1.0.0-alpha.beta",
                                   "1.0.0-beta", "1.0.0-beta.2", "1.0.0-beta.11", "1.0.0-rc.1",
                                   "1.0.0",      "1.0.1",        "1.2.0",         "1.10.0",
                                   "2.0.0"};
  // Only neighbours are compared. Numeric identifiers order by value, so 'beta.2' comes before
  // 'beta.11' and '1.2.0' before '1.10.0'.
  for (std::size_t i = 0; i + 1 < std::size(ascending); ++i) {
    EXPECT_LT(v(ascending[i]), v(ascending[i + 1])) << ascending[i] << " < " << ascending[i + 1];
  }
  EXPECT_EQ(v("1.2.3+build.7"), v("1.2.3"));  // build metadata orders nothing
  // text() keeps the original spelling, build metadata included, even though comparison ignores
  // it.
  EXPECT_EQ(v("1.2.3-rc.1+x").text(), "1.2.3-rc.1+x");
}

TEST(Version, RefusesWhatIsNoSemanticVersionWithItsReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "no version given"},
      {"1.2", "is not major.minor.patch"},
      {"1.2.3.4", "the patch number '3.4' is not a number"},
      {"v1.2.3", "the major number 'v1' is not a number"},
      {"01.2.3", "the major number has a leading zero"},
      {"1.2.3-", "an empty pre-release"},
      {"1.2.3-rc..1", "an empty identifier"},
      {"1.2.3-rc.01", "the number '01' has a leading zero"},
      {"1.2.3-r c", "holds a character other than"},
      {"1.2.3+", "its build metadata has an empty identifier"},
      {"99999999999999999999.0.0", "is not a number"},
  };
  // Only a fragment of each error is matched, so the wording around it may change. The 20-digit
  // major number is refused as not a number.
  for (const auto& c : cases) {
    const auto parsed = parseVersion(c.text);
    EXPECT_FALSE(parsed.version) << c.text;
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.text << ": " << parsed.error;
  }
}

TEST(VersionRange, EachFormMatchesWhatItShould) {
  const struct {
    const char* range;
    const char* inside;   // space-separated versions the range holds
    const char* outside;  // and versions it does not
  } cases[] = {
      {">=1.2.0 <2.0.0", "1.2.0 1.9.9 1.2.1-rc.1", "1.1.9 2.0.0 2.0.0-rc.1 1.2.0-rc.1"},
      {"^1.2", "1.2.0 1.99.0", "1.1.9 2.0.0 2.0.0-alpha"},
      {"^1.2.3", "1.2.3 1.3.0", "1.2.2 2.0.0"},
      {"^0.2.3", "0.2.3 0.2.9", "0.3.0 0.2.2"},
      {"^0.0.3", "0.0.3", "0.0.4 0.0.2"},
      {"^0.0", "0.0.0 0.0.9", "0.1.0"},
      {"^0", "0.0.0 0.9.0", "1.0.0"},
      {"~1.2.3", "1.2.3 1.2.9", "1.3.0 1.2.2"},
      {"~1.2", "1.2.0 1.2.9", "1.3.0"},
      {"~1", "1.0.0 1.9.0", "2.0.0"},
      {"1.x", "1.0.0 1.5.2", "0.9.0 2.0.0"},
      {"1.2.x", "1.2.0 1.2.7", "1.3.0"},
      {"1", "1.0.0 1.7.0", "2.0.0"},
      {"*", "0.0.0 99.0.0 1.0.0-rc.1", ""},
      {"x", "3.1.4", ""},
      {"=1.2.3", "1.2.3", "1.2.4 1.2.3-rc.1"},
      {"1.2.3", "1.2.3", "1.2.4"},
      {"=1.2", "1.2.0 1.2.5", "1.3.0"},
      {">1.2.3", "1.2.4", "1.2.3"},
      {">1.2", "1.3.0", "1.2.9"},
      {"<=1.2.3", "1.2.3", "1.2.4"},
      {"<=1.2", "1.2.9", "1.3.0 1.3.0-rc.1"},
      {"<1.2.3", "1.2.2", "1.2.3 1.2.3-rc.1"},
      {">= 1.0.0  < 2.0.0", "1.5.0", "2.0.0"},
      {"1.x || >=3.1.0", "1.4.0 3.1.0", "2.0.0 3.0.9"},
      {"^1.2.0-beta.2", "1.2.0-beta.2 1.2.0 1.9.0", "1.2.0-beta.1"},
  };
  // The rows show an upper bound also excluding pre-releases of its own version: '<2.0.0' leaves
  // out 2.0.0-rc.1 and '^1.2' leaves out 2.0.0-alpha. A caret on a zero major holds the leftmost
  // non-zero number, so '^0.0.3' matches only 0.0.3.
  for (const auto& c : cases) {
    std::string error;
    // parse reports failure through error, which is checked empty before any matching.
    const VersionRange range = VersionRange::parse(c.range, error);
    ASSERT_EQ(error, "") << c.range;
    for (const auto* list : {c.inside, c.outside}) {
      std::string text = list;
      for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) end = text.size();
        const std::string version = text.substr(at, end - at);
        // list == c.inside compares pointers to tell which list is being walked; an empty outside
        // list yields no versions.
        EXPECT_EQ(range.contains(v(version.c_str()), version), list == c.inside) << c.range << " ? " << version;
        at = end + 1;
      }
    }
  }
}

TEST(VersionRange, RefusesBadInputWithItsReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      {"", "an empty range"},
      {"   ", "an empty range"},
      {"^", "has no version after it"},
      {">= <2", "follows the operator '>='"},
      {"=>1.0.0", "'=>' is no operator"},
      {"1.x.3", "a number after a wildcard"},
      {"1.2.3.4", "more than three numbers"},
      {"banana", "'banana' is no number"},
      {">*", "matches no version"},
      {"<x", "matches no version"},
      {"|| 1.0.0", "'||' with no comparator before it"},
      {"1.0.0 ||", "'||' with no comparator after it"},
      {"01.2.3", "leading zero"},
      {"^1.2.3-", "'1.2.3-' is not a version"},
  };
  for (const auto& c : cases) {
    std::string error;
    // The returned range is ignored; only the error text matters here.
    VersionRange::parse(c.text, error);
    EXPECT_NE(error.find(c.reason), std::string::npos) << "'" << c.text << "': " << error;
  }
}

TEST(VersionRange, TextThatIsNoVersionMatchesOnlyAnExactNeed) {
  std::string error;
  const VersionRange exact = VersionRange::parse("=24w14a", error);
  ASSERT_EQ(error, "");
  // Running text that is no version reaches contains as nullopt along with its raw text, which
  // only an exact '=' need compares, as a string.
  EXPECT_TRUE(exact.contains(std::nullopt, "24w14a"));
  EXPECT_FALSE(exact.contains(std::nullopt, "24w15a"));
  EXPECT_FALSE(exact.contains(v("24.0.0"), "24.0.0"));
  for (const char* range : {"*", ">=1.0.0", "1.x"}) {
    // Ranges built from versions never match a nullopt version, not even '*'.
    EXPECT_FALSE(VersionRange::parse(range, error).contains(std::nullopt, "24w14a")) << range;
  }
}

// Game versions gain a missing patch number and keep pre-release suffixes; snapshot-style and
// spaced names do not normalise. Java's old '1.8.0_392' form becomes 8.0.392, and a fourth number
// is dropped.
TEST(RunningVersions, GameAndJavaVersionsNormalise) {
  const struct {
    std::optional<Version> (*normalise)(std::string_view);
    const char* given;
    const char* normalised;  // empty: does not normalise
  } cases[] = {
      {normaliseGameVersion, "1.20", "1.20.0"},
      {normaliseGameVersion, "1.21.4", "1.21.4"},
      {normaliseGameVersion, "1.21.4-pre1", "1.21.4-pre1"},
      {normaliseGameVersion, "1.21-rc1", "1.21.0-rc1"},
      {normaliseGameVersion, "24w14a", ""},
      {normaliseGameVersion, "1.21.4 Pre-Release 1", ""},
      {normaliseGameVersion, "", ""},
      {normaliseJavaVersion, "25", "25.0.0"},
      {normaliseJavaVersion, "17.0.15", "17.0.15"},
      {normaliseJavaVersion, "21.0.1.1", "21.0.1"},
      {normaliseJavaVersion, "26-ea", "26.0.0-ea"},
      {normaliseJavaVersion, "1.8.0_392", "8.0.392"},
      {normaliseJavaVersion, "1.8.0", "8.0.0"},
      {normaliseJavaVersion, "openjdk", ""},
  };
  for (const auto& c : cases) {
    const auto got = c.normalise(c.given);
    // A failed normalisation gives nullopt, compared here as empty text.
    EXPECT_EQ(got ? got->text() : "", c.normalised) << c.given;
  }
  // A pre-release orders before its release, and ^0.x reads as semantic versioning reads it.
  std::string error;
  // 1.21.4-pre1 orders before 1.21.4, so '>=1.21.4' leaves it out while '>=1.21' (1.21.0) holds
  // it.
  EXPECT_FALSE(VersionRange::parse(">=1.21.4", error).contains(normaliseGameVersion("1.21.4-pre1"), "1.21.4-pre1"));
  EXPECT_TRUE(VersionRange::parse(">=1.21", error).contains(normaliseGameVersion("1.21.4-pre1"), "1.21.4-pre1"));
  EXPECT_TRUE(VersionRange::parse(">=17", error).contains(normaliseJavaVersion("25"), "25"));
  // '^0.3' stops below 0.4.0, since a caret on a zero major holds the minor number.
  EXPECT_FALSE(VersionRange::parse("^0.3", error).contains(v("0.4.0"), "0.4.0"));
}

}  // namespace
