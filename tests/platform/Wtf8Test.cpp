/*
 * Table-driven check of the WTF-8 helpers. For well-formed input, wtf8LengthAsUtf16 must return
 * the UTF-16 unit count plus one for the terminator, and wtf8ToUtf16 must fill exactly that many
 * units. Malformed input must be counted as kMalformedWtf8.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/Wtf8.hpp"

namespace {

using mg::platform::kMalformedWtf8;

TEST(Wtf8, CountsAndConvertsEveryKindOfSequence) {
  struct Case {
    const char* name;
    std::string bytes;
    bool malformed;
    std::vector<std::uint16_t> units;  // without the terminator
  };
  // Accepted cases include an encoded lone surrogate and overlong forms of a non-NUL code point.
  // Rejected cases cover bad lead bytes, sequences cut short, a broken continuation and values
  // above U+10FFFF.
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
      {"continuation replaced by ascii",
       "\xC3"
       "b",
       true,
       {}},
      {"above U+10FFFF", "\xF4\x90\x80\x80", true, {}},
      // U+0000 in any overlong form would cut the converted text short.
      {"overlong three-byte U+0000",
       "ab\xE0\x80\x80"
       "cd",
       true,
       {}},
      {"overlong four-byte U+0000",
       "ab\xF0\x80\x80\x80"
       "cd",
       true,
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The count is the buffer size the caller needs, terminator included, so an empty string gives
    // 1.
    const unsigned long long count = mg::platform::wtf8LengthAsUtf16(c.bytes.c_str());
    if (c.malformed) {
      EXPECT_EQ(count, kMalformedWtf8);
      continue;
    }
    // ASSERT rather than EXPECT: a wrong count would size the buffer below what the converter
    // writes.
    ASSERT_EQ(count, c.units.size() + 1);
    // One spare unit past the capacity shows nothing is written beyond it.
    std::vector<char16_t> out(count + 1, static_cast<char16_t>(0xFFFF));
    mg::platform::wtf8ToUtf16(c.bytes.c_str(), out.data());
    std::vector<std::uint16_t> expected = c.units;
    // The expected buffer holds the units, the terminator the converter writes, then the untouched
    // sentinel in the spare slot.
    expected.push_back(0);
    expected.push_back(0xFFFF);
    EXPECT_EQ(std::vector<std::uint16_t>(out.begin(), out.end()), expected);
  }
}

}  // namespace
