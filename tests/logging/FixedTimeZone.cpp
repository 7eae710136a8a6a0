#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

namespace {

// Local time in every test is three hours east of UTC, with no daylight
// saving; set before any test starts a thread.
class FixedTimeZone : public ::testing::Environment {
 public:
  void SetUp() override {
    setenv("TZ", "XXX-3", 1);
    tzset();
  }
};

[[maybe_unused]] ::testing::Environment* const kFixedTimeZone =
    ::testing::AddGlobalTestEnvironment(new FixedTimeZone);

}  // namespace
