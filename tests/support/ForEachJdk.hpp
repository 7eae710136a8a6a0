#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string_view>
#include <vector>

#include "tests/support/JdkDiscovery.hpp"

namespace mg::test {

// Runs `check` once for each of `jdks`, each run traced with the JDK's
// version. With no JDK the test is skipped and says which were found, so a
// machine with only JDK 17 passes the checks that need a later one.
inline void forEachJdk(const std::vector<Jdk>& jdks, std::string_view what,
                       const std::function<void(const Jdk&)>& check) {
  if (jdks.empty()) GTEST_SKIP() << "no " << what << " found; JDKs: " << describe(installedJdks());
  for (const Jdk& jdk : jdks) {
    SCOPED_TRACE("JDK " + jdk.version + " (" + jdk.home.string() + ")");
    check(jdk);
  }
}

// The newest of `jdks` alone (none when there is none), for checks that
// need one JVM rather than each.
inline std::vector<Jdk> newestOf(const std::vector<Jdk>& jdks) {
  return jdks.empty() ? std::vector<Jdk>{} : std::vector<Jdk>{jdks.back()};
}

// Every JDK found; a machine without one fails, since the real-JVM tests
// are the point of running there.
inline void forEachInstalledJdk(const std::function<void(const Jdk&)>& check) {
  ASSERT_FALSE(installedJdks().empty()) << "no JDK found";
  forEachJdk(installedJdks(), "JDK", check);
}

}  // namespace mg::test
