#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <string_view>

#include "marrowgate/format.hpp"

namespace {

// Each case reaches a different part of the formatting code compiled into the
// SDK's library (integers, floating point, padding, locale, escapes).
TEST(FormatLayer, FormatsLikeTheStandardFacility) {
  EXPECT_EQ(mg::format("{} {}", "a", 42), "a 42");
  EXPECT_EQ(mg::format("{{}}"), "{}");
  EXPECT_EQ(mg::format("{:>6}|{:<4}|", std::string_view("ab"), -7), "    ab|-7  |");
  EXPECT_EQ(mg::format("{:#x} {:08.3f} {}", 255u, 3.14159, 0.1f), "0xff 0003.142 0.1");
  EXPECT_EQ(mg::format("{} {}", 1e300, 2.5L), "1e+300 2.5");
  EXPECT_EQ(mg::format("{:L}", 1234567), "1234567");
  EXPECT_EQ(mg::format("{} {}", true, 'c'), "true c");
}

TEST(FormatLayer, RuntimeFormatStringIsCheckedWhenUsed) {
  const int value = 5;
  EXPECT_EQ(mg::vformat(std::string_view("[{:3}]"), mg::make_format_args(value)), "[  5]");
  EXPECT_THROW((void)mg::vformat(std::string_view("{:d"), mg::make_format_args(value)), std::runtime_error);
}

}  // namespace
