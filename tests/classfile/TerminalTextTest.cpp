/*
 * Checks that terminalText shows C0 controls, DEL and the two-byte U+009B as \x or letter escapes,
 * doubles backslashes so escapes stay unambiguous, and passes printable ASCII and other UTF-8
 * through unchanged.
 */
#include "TerminalText.hpp"

#include <gtest/gtest.h>

#include <string>

namespace mg::classfile::tool {
namespace {

TEST(TerminalText, ShowsEveryControlCharacterAsAnEscape) {
  const struct {
    std::string in, shown;
  } cases[] = {
      {"a/b/C$1", "a/b/C$1"},
      {"\x1b]0;title\x07", "\\x1b]0;title\\x07"},
      {"line\nforged\r\t", "line\\nforged\\r\\t"},
      {std::string("nul\0", 4), "nul\\x00"},
      {"del\x7f", "del\\x7f"},
      {"csi\xc2\x9b"
       "2J",
       "csi\\xc2\\x9b2J"},  // U+009B, a one-byte CSI to some terminals
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"back\\slash", "back\\\\slash"},
  };
  for (const auto& c : cases) EXPECT_EQ(terminalText(c.in), c.shown);
}

}  // namespace
}  // namespace mg::classfile::tool
