/*
 * Parameterised test that opens one fixture module built three ways and checks that each build
 * exposes all three records with the expected magic and a factory, and that the records create the
 * mods Alpha, Beta and Gamma.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "tests/sdk/ModRecords.hpp"

namespace {

using mg::sdktest::OpenedModule;

struct Flavor {
  const char* name;
  const char* path;
};

// Lets gtest print a Flavor by its name in failure messages.
void PrintTo(const Flavor& flavor, std::ostream* os) { *os << flavor.name; }

// The same two source files, three records, built with the flags that can
// hide the bounds or drop unreferenced data.
const Flavor kFlavors[] = {
    {"Plain", MG_FIXTURE_PLAIN},
    {"HiddenGcSections", MG_FIXTURE_HIDDEN_GC},
    {"HiddenGcSectionsLto", MG_FIXTURE_HIDDEN_GC_LTO},
};

class ModRecords : public testing::TestWithParam<Flavor> {};

TEST_P(ModRecords, KeepsEveryRecordBehindVisibleBounds) {
  OpenedModule module(GetParam().path);

  auto records = module.records();
  // ASSERT stops the test before the loop when the bounds enclose the wrong number of records.
  ASSERT_EQ(records.size(), 3u);
  for (const auto& record : records) {
    EXPECT_EQ(record.magic, mg::mod::kModRegMagicValue);
    EXPECT_NE(record.factory, nullptr);
  }
  EXPECT_THAT(module.modNames(mg::mod::Context{}), testing::ElementsAre("Alpha", "Beta", "Gamma"));
}

// The name generator turns each flavor's name into the test's suffix, for example
// BuildFlags/ModRecords.KeepsEveryRecordBehindVisibleBounds/Plain.
INSTANTIATE_TEST_SUITE_P(BuildFlags, ModRecords, testing::ValuesIn(kFlavors),
                         [](const auto& param) { return std::string(param.param.name); });

}  // namespace
