#include <gtest/gtest.h>

#include "marrowgate/format.hpp"

TEST(FormatLayer, FormatsLikeTheStandardFacility) {
  EXPECT_EQ(std::format("{} {}", "a", 42), "a 42");
  EXPECT_EQ(std::format("{{}}"), "{}");
}
