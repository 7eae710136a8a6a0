/*
 * Checks parseLogLevelSetting against a table of values, expected levels and whether a complaint
 * results.
 */
#include <gtest/gtest.h>

#include <optional>

#include "agent/LogLevelSetting.hpp"

namespace mg::Agent {
namespace {

using logging::Level;

TEST(LogLevelSetting, ReadsTheFiveNamesInAnyCaseAndIgnoresTheRest) {
  struct Case {
    const char* value;
    std::optional<Level> level;
    bool complains;
  };
  // Unset and empty give no level and no complaint. Names match in any case but only exactly, so a
  // leading space, a synonym or a number is refused.
  const Case cases[] = {
      {nullptr, std::nullopt, false}, {"", std::nullopt, false},       {"trace", Level::Trace, false},
      {"Debug", Level::Debug, false}, {"INFO", Level::Info, false},    {"warn", Level::Warn, false},
      {"error", Level::Error, false}, {"verbose", std::nullopt, true}, {"warning", std::nullopt, true},
      {" info", std::nullopt, true},  {"2", std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto setting = parseLogLevelSetting(c.value);
    const char* shown = c.value ? c.value : "(unset)";
    EXPECT_EQ(setting.level, c.level) << shown;
    EXPECT_EQ(!setting.complaint.empty(), c.complains) << shown;
  }
  // The full complaint text is pinned for one bad value.
  EXPECT_EQ(parseLogLevelSetting("loud").complaint,
            "[MarrowgateCore] Ignoring MARROWGATE_LOG_LEVEL='loud': expected trace, debug, info, warn or error; "
            "the log level stays info");
}

}  // namespace
}  // namespace mg::Agent
