/*
 * Tests readArgumentMap on string arrays built in a fake JVM. The cases cover how names pair with
 * values, the two leading characters dropped from each name, and the first value winning. They
 * also cover skipping of null and unreadable elements, and the release of every borrowed string
 * and local reference.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "agent/ArgumentMap.hpp"
#include "tests/support/FakeJvm.hpp"

namespace {

using Elements = std::vector<std::optional<std::string>>;

struct ArgumentCase {
  const char* what;
  Elements elements;
  mg::Agent::ArgumentMap expected;
};

TEST(ArgumentMap, BuildsPairsDroppingTwoCharactersAndKeepingFirstValue) {
  // "gameDir" loses "ga" and becomes "meDir". "-x" and "a" both become the empty key, so only its
  // first value "1" is kept.
  const std::vector<ArgumentCase> cases = {
      {"repeated name keeps first value", {"--gameDir", "/g", "--gameDir", "/h"}, {{"gameDir", "/g"}}},
      {"two characters go whatever they are", {"gameDir", "/g"}, {{"meDir", "/g"}}},
      {"short names give the empty key once", {"-x", "1", "a", "2"}, {{"", "1"}}},
      {"empty array", {}, {}},
      {"unpaired last name is dropped", {"--a", "1", "--b"}, {{"a", "1"}}},
      {"null name skips its pair", {std::nullopt, "v", "--k", "x"}, {{"k", "x"}}},
      {"null value skips its pair", {"--k", std::nullopt, "--j", "y"}, {{"j", "y"}}},
      {"text kept as given", {"--username", " a b ", "--gameDir", ""}, {{"username", " a b "}, {"gameDir", ""}}},
      // Not the JVM's modified UTF-8, which would give the emoji as two 3-byte surrogates.
      {"characters beyond the Basic Multilingual Plane in standard UTF-8",
       {"--gameDir", "/home/z\xC3\xA9 d/\xF0\x9F\x98\x80"},
       {{"gameDir", "/home/z\xC3\xA9 d/\xF0\x9F\x98\x80"}}},
      {"lone surrogates keep their 3-byte form",
       {"--a", "x\xED\xA0\x80", "--b", "\xED\xBF\xBFy"},
       {{"a", "x\xED\xA0\x80"}, {"b", "\xED\xBF\xBFy"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    mg::test::FakeJvm jvm;
    jobjectArray array = jvm.newStringArray(c.elements);
    EXPECT_EQ(mg::Agent::readArgumentMap(jvm.env(), array), c.expected);
    // A count of zero means that every UTF and string-chars borrow was given back.
    EXPECT_EQ(jvm.heldUtfChars(), 0u);
    EXPECT_EQ(jvm.heldStringChars(), 0u);
    EXPECT_LE(jvm.liveLocalRefs(), 1u);  // only the array itself
  }
}

TEST(ArgumentMap, UnreadableElementIsSkippedWithoutLeavingAnExceptionPending) {
  mg::test::FakeJvm jvm;
  // Reading element 0 fails, so the pair "--bad", "1" is dropped and the exception is cleared.
  jvm.failUtfCharsAt(0);
  jobjectArray array = jvm.newStringArray({"--bad", "1", "--gameDir", "/g"});
  EXPECT_EQ(mg::Agent::readArgumentMap(jvm.env(), array), (mg::Agent::ArgumentMap{{"gameDir", "/g"}}));
  EXPECT_FALSE(jvm.exceptionPending());
}

TEST(ArgumentMap, LongArrayKeepsFewLocalReferencesAlive) {
  // The JVM only guarantees 16 local references to native code.
  mg::test::FakeJvm jvm;
  Elements elements;
  // The array holds 1000 elements. A peak of at most 4 references shows that each element's
  // reference is deleted once it is read, well under the 16 guaranteed.
  for (int i = 0; i < 500; ++i) {
    elements.emplace_back("--k" + std::to_string(i));
    elements.emplace_back("v");
  }
  jobjectArray array = jvm.newStringArray(elements);
  EXPECT_EQ(mg::Agent::readArgumentMap(jvm.env(), array).size(), 500u);
  EXPECT_LE(jvm.peakLocalRefs(), 4u);
}

}  // namespace
