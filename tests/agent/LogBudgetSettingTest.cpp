/*
 * Checks parseLogBudgetSetting against a table: for each value, the parsed byte count and whether
 * a complaint was produced must match.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "agent/LogBudgetSetting.hpp"

namespace mg::Agent {
namespace {

TEST(LogBudgetSetting, ReadsBytesWithAnOptionalUnitAndIgnoresTheRest) {
  struct Case {
    const char* value;
    std::optional<std::uint64_t> bytes;
    bool complains;
  };
  // Units are 1024-based and case-insensitive, so 64k is 65,536. The largest 64-bit value parses
  // bare but overflows once multiplied by K, so it is refused, as are signs, fractions, spaces,
  // two-letter units and unknown units.
  const Case cases[] = {
      {nullptr, std::nullopt, false},
      {"", std::nullopt, false},
      {"0", 0, false},
      {"1500", 1500, false},
      {"64k", 64 * 1024, false},
      {"512M", 512ull << 20, false},
      {"4g", 4ull << 30, false},
      {"18446744073709551615", 18446744073709551615ull, false},
      {"18446744073709551615K", std::nullopt, true},  // past 64 bits
      {"99999999999999999999", std::nullopt, true},
      {"-1", std::nullopt, true},
      {"1.5G", std::nullopt, true},
      {"2GB", std::nullopt, true},
      {"1T", std::nullopt, true},
      {" 1G", std::nullopt, true},
      {"G", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto setting = parseLogBudgetSetting(c.value);
    // A null value cannot be streamed into the failure message, so it is shown as (unset).
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(setting.bytes, c.bytes) << shown;
    EXPECT_EQ(!setting.complaint.empty(), c.complains) << shown;
  }
  EXPECT_EQ(parseLogBudgetSetting("lots").complaint,
            "[MarrowgateCore] Ignoring MARROWGATE_LOG_BUDGET='lots': expected a number of bytes, optionally followed "
            "by K, M or G; the log files' budget stays 1G");
}

}  // namespace
}  // namespace mg::Agent
