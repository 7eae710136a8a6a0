#include "transform/LoadedClassNames.hpp"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using mg::transform::LoadedClassNames;

std::string className(int thread, int i) { return "game/t" + std::to_string(thread) + "/C" + std::to_string(i); }

// Class loads add names on many threads at once while the table grows several
// times over: every name added is found afterwards, none that was not.
TEST(LoadedClassNames, KeepsEveryNameAddedFromManyThreadsAcrossGrowth) {
  LoadedClassNames names;
  constexpr int kThreads = 4;
  constexpr int kPerThread = 30000;  // 120,000 names: the first table of 4,096 slots grows six times
  std::vector<std::thread> loaders;
  for (int t = 0; t < kThreads; ++t) {
    loaders.emplace_back([&names, t] {
      for (int i = 0; i < kPerThread; ++i) names.add(className(t, i));
    });
  }
  for (auto& loader : loaders) loader.join();

  int missing = 0;
  int extra = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kPerThread; ++i) {
      missing += names.contains(className(t, i)) ? 0 : 1;
      extra += names.contains(className(t + kThreads, i)) ? 1 : 0;
    }
  }
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(extra, 0);
}

// A hook filed for a class whose load has recorded its name must see it, even
// while another load is moving the names into a bigger table.
TEST(LoadedClassNames, ANameAddedIsSeenAtOnceWhileTheTableGrows) {
  LoadedClassNames names;
  constexpr int kNames = 60000;
  std::atomic<int> added{0};
  std::atomic<int> unseen{0};
  std::thread loader([&] {
    for (int i = 0; i < kNames; ++i) {
      names.add(className(0, i));
      added.store(i + 1, std::memory_order_release);
    }
  });
  std::thread filer([&] {
    for (int checked = 0; checked < kNames;) {
      const int upTo = added.load(std::memory_order_acquire);
      for (; checked < upTo; ++checked) {
        if (!names.contains(className(0, checked))) unseen.fetch_add(1);
      }
    }
  });
  loader.join();
  filer.join();
  EXPECT_EQ(unseen.load(), 0);
}

}  // namespace
