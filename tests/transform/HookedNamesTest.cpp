#include "transform/HookedNames.hpp"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "marrowgate/Services.hpp"
#include "tests/support/FakeJvm.hpp"
#include "tests/transform/CountedAllocations.hpp"
#include "transform/ModHooks.hpp"

namespace {

using mg::transform::HookedNames;

TEST(HookedNames, FindsExactlyTheNamesAdded) {
  HookedNames names;
  EXPECT_FALSE(names.contains("net/minecraft/client/Minecraft"));  // nothing added yet

  // Long names are hashed by their length and last bytes: the first two
  // differ only before those bytes.
  for (const char* name : {"aaaa/net/minecraft/client/Minecraft", "net/minecraft/client/Minecraft", "a/b", ""}) {
    names.add(name);
  }
  names.add("a/b");  // again: no second entry, still found

  struct Case {
    const char* name;
    bool found;
  };
  const Case cases[] = {
      {"aaaa/net/minecraft/client/Minecraft", true},
      {"bbbb/net/minecraft/client/Minecraft", false},  // same length and end
      {"net/minecraft/client/Minecraft", true},
      {"net/minecraft/client/Minecraf", false},
      {"net/minecraft/client/Minecraft2", false},
      {"net/minecraft/server/Minecraft", false},
      {"a/b", true},
      {"a/c", false},
      {"", true},
      {"java/lang/String", false},
  };
  for (const Case& c : cases) EXPECT_EQ(names.contains(c.name), c.found) << c.name;
}

TEST(HookedNames, KeepsEveryNameAsTheTableGrows) {
  HookedNames names;
  for (int i = 0; i < 500; ++i) names.add("net/minecraft/world/level/block/Block" + std::to_string(i));
  for (int i = 0; i < 500; ++i) {
    EXPECT_TRUE(names.contains("net/minecraft/world/level/block/Block" + std::to_string(i))) << i;
    EXPECT_FALSE(names.contains("net/minecraft/world/level/block/Block" + std::to_string(500 + i))) << i;
  }
}

// A mod may hook thousands of classes: what the set keeps (old tables
// included) grows with the names, not with their square.
TEST(HookedNames, MemoryGrowsWithTheNamesNotTheirSquare) {
  constexpr int kNames = 4000;
  const mg::test::Allocated before = mg::test::allocatedSoFar();
  {
    HookedNames names;
    for (int i = 0; i < kNames; ++i) names.add("net/minecraft/world/level/block/Block" + std::to_string(i));
    EXPECT_TRUE(names.contains("net/minecraft/world/level/block/Block0"));
  }
  const mg::test::Allocated after = mg::test::allocatedSoFar();
  // Each name: its text, its temporary argument, and a share of the tables.
  EXPECT_LT(after.count - before.count, 3L * kNames);
  EXPECT_LT(after.bytes - before.bytes, 512L * kNames);
}

TEST(HookedNames, ReadersKeepFindingEarlierNamesWhileNamesAreAdded) {
  HookedNames names;
  names.add("net/minecraft/client/Minecraft");
  std::atomic<bool> adding{true};
  std::atomic<long> misses{0};
  std::thread reader([&] {
    while (adding.load()) {
      if (!names.contains("net/minecraft/client/Minecraft")) misses.fetch_add(1);
    }
  });
  for (int i = 0; i < 300; ++i) names.add("a/Class" + std::to_string(i));
  adding = false;
  reader.join();
  EXPECT_EQ(misses.load(), 0);
}

int gHookCalls = 0;

std::int32_t countCall(void*, const char*, const std::uint8_t*, std::size_t, void*, mg::EmitBytesFn,
                       mg::ServiceError*) {
  ++gHookCalls;
  return mg::kHookUnchanged;
}

void loadClass(mg::test::FakeJvm& jvm, const char* name) {
  const unsigned char bytes[] = {0xCA, 0xFE, 0xBA, 0xBE};
  jint newLength = 0;
  unsigned char* newData = nullptr;
  mg::transform::onClassFileLoad(jvm.jvmti(), jvm.env(), nullptr, nullptr, name, nullptr, sizeof bytes, bytes,
                                 &newLength, &newData);
  EXPECT_EQ(newData, nullptr) << name;
}

TEST(ModHooks, ClassFileLoadRunsTheHooksOfHookedClassesOnly) {
  mg::test::FakeJvm jvm;
  mg::transform::addClassHookWithoutJvm("test/Hooked", &countCall, nullptr);
  loadClass(jvm, "test/Other");
  loadClass(jvm, "test/Hooked");
  EXPECT_EQ(gHookCalls, 1);

  // A class hooked later is seen from then on.
  mg::transform::addClassHookWithoutJvm("test/Later", &countCall, nullptr);
  loadClass(jvm, "test/Later");
  loadClass(jvm, "test/Hooked");
  EXPECT_EQ(gHookCalls, 3);
}

}  // namespace
