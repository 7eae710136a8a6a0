// The services table's interface functions as the loader binds them: the
// module that holds a table names it, and a table in no module is refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "agent/InterfaceServices.hpp"

namespace {

using ::testing::HasSubstr;

TEST(InterfaceServices, TheModuleHoldingATableNamesItAndATableInNoModuleIsRefused) {
  mg::ServiceError error{};
  const auto onHeap = std::make_unique<int>(1);
  EXPECT_EQ(mg::Agent::publishInterface("test/heap", 1, onHeap.get(), &error), mg::kServiceFailed);
  EXPECT_THAT(error.text, HasSubstr("interface test/heap: the table does not lie in a module's static storage"));

  // Any address inside the agent library stands for a table in its storage.
  const auto* inLibrary = reinterpret_cast<const void*>(&mg::Agent::findInterface);
  ASSERT_EQ(mg::Agent::publishInterface("test/in-library", 2, inLibrary, &error), mg::kServiceOk) << error.text;
  EXPECT_EQ(mg::Agent::publishInterface("test/in-library", 3, inLibrary, &error), mg::kServiceFailed);
  EXPECT_STREQ(error.text, "interface test/in-library is already published by Marrowgate.mgmod (version 2)");

  const void* found = nullptr;
  std::uint32_t version = 0;
  ASSERT_EQ(mg::Agent::findInterface("test/in-library", 2, &found, &version, &error), mg::kServiceOk) << error.text;
  EXPECT_EQ(found, inLibrary);
  EXPECT_EQ(version, 2u);
  EXPECT_EQ(mg::Agent::findInterface("test/heap", 1, &found, &version, &error), mg::kServiceFailed);
}

}  // namespace
