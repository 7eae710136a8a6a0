/*
 * Checks parseDeclaration on the declaration text format. It has a header line with a format
 * number, then one entry per line for id, version, needs, optional and breaks. One test reads a
 * full declaration. A table of refused texts checks that each result has no declaration, the byte
 * offset of the fault and a substring of the reason.
 */
#include <gtest/gtest.h>

#include <string>

#include "mod/Declaration.hpp"

namespace {

using mg::mod::parseDeclaration;

TEST(Declaration, ReadsEveryEntry) {
  const std::string text =
      "marrowgate-declaration 1\nid fancy-doors\nversion 1.4.0-rc.1\n"
      "needs doorlib ^2.1\nneeds game >=1.20 <1.22\noptional sounds >=1.0.0\nbreaks old_doors *\n";
  // The NUL and the junk after it are appended to show that parsing stops at the first NUL.
  const auto parsed = parseDeclaration(text + std::string(1, '\0') + "ignored after the NUL");
  ASSERT_TRUE(parsed.declaration) << parsed.error;
  const auto& d = *parsed.declaration;
  EXPECT_EQ(d.id, "fancy-doors");
  EXPECT_EQ(d.version.text(), "1.4.0-rc.1");
  ASSERT_EQ(d.needs.size(), 2u);
  EXPECT_EQ(d.needs[1].id, "game");
  // The range text keeps both bounds as written, space separated.
  EXPECT_EQ(d.needs[1].range.text(), ">=1.20 <1.22");
  ASSERT_EQ(d.optional.size(), 1u);
  EXPECT_EQ(d.optional[0].id, "sounds");
  ASSERT_EQ(d.breaks.size(), 1u);
  EXPECT_EQ(d.breaks[0].id, "old_doors");
}

TEST(Declaration, RefusesWhatDoesNotParseWithTheOffsetAndTheReason) {
  const std::string head = "marrowgate-declaration 1\n";  // 25 bytes
  const std::string ok = head + "id a\nversion 1.0.0\n";  // 44 bytes
  // Each offset is where the fault lies. A bad value points at its first byte: the '2' at 23,
  // 'Doors' at 25 + 3 = 28, '^x.1' at 44 + 8 = 52. An unknown or repeated entry points at its line
  // start (44, 30). A missing range points at the end of its line (44 + 7 = 51). A missing
  // required entry or line feed points at the end of the text (30, 39, 53).
  const struct {
    std::string text;
    std::uint64_t offset;
    const char* reason;
  } cases[] = {
      {"", 0, "the section is empty"},
      {"marrowgate-declaration 2\nid a\n", 23, "format '2' is not one this loader reads (it reads 1)"},
      {"mgdecl\n", 0, "'mgdecl' is not the header"},
      {head + "id a\n", 30, "no version"},
      {head + "version 1.0.0\n", 39, "no id"},
      {head + "id Doors\n", 28, "the id 'Doors' is not 1 to 64 lowercase letters"},
      {head + "id java\n", 28, "the id 'java' is reserved"},
      {head + "id " + std::string(65, 'a') + "\n", 28, "is not 1 to 64"},
      {head + "id a\nid b\n", 30, "a second id"},
      {head + "id a\nversion 1.0\n", 38, "the version '1.0' is not major.minor.patch"},
      {ok + "needs b\n", 51, "needs b: no range"},
      {ok + "needs B *\n", 50, "needs: the id 'B' is not"},
      {ok + "needs b ^x.1\n", 52, "needs b: the range '^x.1': 'x.1' has a number after a wildcard"},
      {ok + "requires b *\n", 44, "'requires' is no entry of format 1"},
      {ok + "needs b *", 53, "the last line has no line feed"},
      {head + "id a\x1b]0;\n", 28, "'a\\x1b]0;'"},
  };
  for (const auto& c : cases) {
    const auto parsed = parseDeclaration(c.text);
    EXPECT_FALSE(parsed.declaration) << c.text;
    EXPECT_EQ(parsed.errorOffset, c.offset) << c.text << ": " << parsed.error;
    // Reasons are matched as substrings, so a case may give only the distinctive part.
    EXPECT_NE(parsed.error.find(c.reason), std::string::npos) << c.text << ": " << parsed.error;
  }
}

}  // namespace
