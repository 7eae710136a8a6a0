#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "logging/LineBatch.hpp"
#include "tests/logging/LoggingTestSupport.hpp"

namespace mg::logging {
namespace {

// A burst of long lines does not leave its memory behind in the batch, which
// the log worker keeps for the whole run; a steady size keeps what it uses.
TEST(LineBatch, GivesMemoryBackAfterABurst) {
  LineBatch batch;
  const std::vector<LogRecord> burst =
      test::records(std::vector<Message>(64, test::message(std::string(64 * 1024, 'x'))));
  const std::vector<LogRecord> small = test::records({test::message("small")});

  batch.build(burst);
  batch.build(burst);
  EXPECT_GE(batch.capacityBytes(), 64u * 64 * 1024) << "kept while the size holds";
  const Lines lines = batch.build(small);
  EXPECT_LE(batch.capacityBytes(), LineBatch::kKeptBytes);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines.textOf(0, 1), "2025-01-31 14:02:07 [t] INFO small\n");
}

}  // namespace
}  // namespace mg::logging
