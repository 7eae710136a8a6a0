/*
 * Checks logSafeFileName against a table of names: printable text and non-ASCII UTF-8 bytes pass
 * through unchanged, while control characters come back as backslash escapes.
 */
#include <gtest/gtest.h>

#include <string>

#include "platform/LogSafeFileName.hpp"

namespace {

TEST(LogSafeFileName, ShowsControlCharactersEscapedAndKeepsTheRest) {
  struct Case {
    std::string name;
    std::string shown;
  };
  // The NUL case is built by std::string concatenation, because a plain literal would end at the
  // embedded zero byte.
  const Case cases[] = {
      {"Hello Mod.mgmod", "Hello Mod.mgmod"},
      {"C:\\mods\\\xC3\xBC"
       "ber.mgmod",
       "C:\\mods\\\xC3\xBC"
       "ber.mgmod"},
      {"a\n2026-12-13 19:51:01 [Marrowgate] INFO forged.mgmod",
       "a\\n2026-12-13 19:51:01 [Marrowgate] INFO forged.mgmod"},
      {"cr\rtab\t.mgmod", "cr\\rtab\\t.mgmod"},
      {std::string("nul") + '\0' +
           "esc\x1B"
           "del\x7F",
       "nul\\x00esc\\x1Bdel\\x7F"},
  };
  for (const auto& c : cases) EXPECT_EQ(mg::platform::logSafeFileName(c.name), c.shown);
}

}  // namespace
