#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace mg::test {

struct Jdk {
  std::filesystem::path home;  // canonical JDK folder
  std::filesystem::path java;  // its bin/java
  std::string version;         // e.g. "17.0.15"
  int feature = 0;             // e.g. 17
};

// Every JDK under `root` with a bin/java, each once (links resolved), oldest
// first. The version comes from the JDK's release file, else `java -version`.
std::vector<Jdk> discoverJdks(const std::filesystem::path& root);

// The JDKs found under the folder the build was configured with, or under
// the folder named by the environment variable MG_JVM_ROOT.
const std::vector<Jdk>& installedJdks();

std::string describe(const std::vector<Jdk>& jdks);

}  // namespace mg::test
