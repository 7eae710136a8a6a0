/*
 * Shared checks for the JVM tests: picking the installed JDKs whose feature release meets a
 * condition, split at 21, and checking that a game run ended normally with no crash text on either
 * stream.
 */
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "GameRun.hpp"
#include "tests/support/ForEachJdk.hpp"
#include "tests/support/JdkDiscovery.hpp"

namespace mg::test {

inline std::vector<Jdk> jdksWhere(const std::function<bool(const Jdk&)>& pred) {
  std::vector<Jdk> picked;
  for (const auto& jdk : installedJdks()) {
    if (pred(jdk)) picked.push_back(jdk);
  }
  return picked;
}

inline std::vector<Jdk> jdksWithJvmti21() {
  return jdksWhere([](const Jdk& j) { return j.feature >= 21; });
}

inline std::vector<Jdk> jdksWithoutJvmti21() {
  return jdksWhere([](const Jdk& j) { return j.feature < 21; });
}

// The game ran to its end and the JVM left normally, whatever the agent met.
inline void expectGameWentOn(const GameRun& run) {
  EXPECT_FALSE(run.process.timedOut);
  EXPECT_EQ(run.process.signal, 0);
  EXPECT_EQ(run.process.exitCode, 0);
  EXPECT_EQ(run.countOut("[Game] Stand-in game exiting"), 1u);
  // Each text is counted on stdout and stderr together, so a JVM crash report on either stream
  // fails the run.
  for (const char* crash : {"hs_err", "A fatal error has been detected", "Exception in thread", "SIGSEGV"}) {
    EXPECT_EQ(run.countOut(crash) + run.countErr(crash), 0u) << crash;
  }
}

}  // namespace mg::test
