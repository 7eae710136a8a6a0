#include <gtest/gtest.h>

#include <stdlib.h>
#include <time.h>

namespace {

// Local time in every test is three hours east of UTC, with no daylight
// saving; set before any test starts a thread.
class FixedTimeZone : public ::testing::Environment {
 public:
  void SetUp() override {
#if defined(_WIN32)
    _putenv_s("TZ", "XXX-3");
    _tzset();
#else
    setenv("TZ", "XXX-3", 1);
    tzset();
#endif
  }
};

[[maybe_unused]] ::testing::Environment* const kFixedTimeZone = ::testing::AddGlobalTestEnvironment(new FixedTimeZone);

}  // namespace
