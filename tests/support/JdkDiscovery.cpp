/*
 * Finds the JDKs in a folder, taking each version from the release file or else from `java
 * -version` output and reducing it to a feature number. Only feature 17 and above are kept, sorted
 * oldest first. installedJdks computes the list once per process.
 */
#include "tests/support/JdkDiscovery.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <regex>
#include <set>
#include <system_error>

namespace mg::test {

namespace fs = std::filesystem;

namespace {

// The first JAVA_VERSION= line wins and its quotes are stripped; a missing file or line gives an
// empty string.
std::string versionFromReleaseFile(const fs::path& home) {
  std::ifstream in(home / "release");
  std::string line;
  const std::string key = "JAVA_VERSION=";
  while (std::getline(in, line)) {
    if (line.rfind(key, 0) == 0) {
      std::string value = line.substr(key.size());
      value.erase(std::remove(value.begin(), value.end(), '"'), value.end());
      return value;
    }
  }
  return {};
}

std::string versionFromLauncher(const fs::path& java) {
  // The path is quoted so spaces survive the shell, and 2>&1 is needed because `java -version`
  // prints to stderr.
  const std::string command = "'" + java.string() + "' -version 2>&1";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) return {};
  std::string text;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe.get()) != nullptr) text += buffer;
  std::smatch m;
  static const std::regex quoted(R"(version \"([^\"]+)\")");
  return std::regex_search(text, m, quoted) ? m[1].str() : std::string{};
}

// "1.8.0_392" is Java 8; "17.0.15" and "25" are what they say.
int featureOf(const std::string& version) {
  try {
    if (version.rfind("1.", 0) == 0) return std::stoi(version.substr(2));
    return std::stoi(version);
  } catch (const std::exception&) {
    // Unparseable or empty versions become 0, which discoverJdks then drops as below 17.
    return 0;
  }
}

}  // namespace

std::vector<Jdk> discoverJdks(const fs::path& root) {
  std::vector<Jdk> found;
  std::set<fs::path> seen;
  std::error_code ec;
  // The error_code overload makes a missing root yield no entries instead of throwing.
  for (const auto& entry : fs::directory_iterator(root, ec)) {
    const fs::path home = fs::canonical(entry.path(), ec);
    // Canonical paths merge links to the same JDK so each is listed once.
    if (ec || !seen.insert(home).second) continue;
    const fs::path java = home / "bin" / "java";
    if (!fs::is_regular_file(java, ec)) continue;
    Jdk jdk{home, java, versionFromReleaseFile(home), 0};
    if (jdk.version.empty()) jdk.version = versionFromLauncher(java);
    jdk.feature = featureOf(jdk.version);
    if (jdk.feature >= 17) found.push_back(jdk);
  }
  // Ties on feature are broken by path, which keeps the order stable so that newestOf always picks
  // the same JDK.
  std::sort(found.begin(), found.end(), [](const Jdk& a, const Jdk& b) {
    return a.feature != b.feature ? a.feature < b.feature : a.home < b.home;
  });
  return found;
}

const std::vector<Jdk>& installedJdks() {
  // MG_JVM_ROOT narrows a run to the JDKs of another folder.
  static const std::vector<Jdk> jdks = [] {
    const char* root = std::getenv("MG_JVM_ROOT");
    // An unset or empty variable falls back to the folder the build was configured with.
    return discoverJdks(root != nullptr && *root != '\0' ? fs::path(root) : fs::path(MG_JVM_ROOT));
  }();
  return jdks;
}

std::string describe(const std::vector<Jdk>& jdks) {
  std::string text;
  for (const auto& jdk : jdks) {
    if (!text.empty()) text += ", ";
    text += jdk.version + " (" + jdk.home.string() + ")";
  }
  return text.empty() ? "none" : text;
}

}  // namespace mg::test
