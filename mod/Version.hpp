#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mg::mod {

// A semantic version: major.minor.patch, an optional pre-release
// (`-rc.1`) and build metadata (`+abc`), which takes no part in ordering.
struct Version {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::vector<std::string> preRelease;  // dot-separated identifiers
  std::string build;

  std::string text() const;
};

// Semantic versioning's order: pre-releases before their release, numeric
// identifiers numerically and before alphanumeric ones.
std::strong_ordering operator<=>(const Version& a, const Version& b);
bool operator==(const Version& a, const Version& b);

// A version parsed, or the reason it does not parse.
struct VersionParse {
  std::optional<Version> version;
  std::string error;
};

// Strict: all three numbers, no leading zeros, no `v`.
VersionParse parseVersion(std::string_view text);

// The versions of the game and the JVM as the loader compares them. Missing
// parts are 0 (`1.20` is 1.20.0, `25` is 25.0.0); `1.21.4-pre1` is a
// pre-release of 1.21.4; the old `1.8.0_392` form of the JVM is 8.0.392.
// Text that does not fit (a snapshot such as `24w14a`) has no version: only a
// need of the exact form `=<text>` can match it.
std::optional<Version> normaliseGameVersion(std::string_view text);
std::optional<Version> normaliseJavaVersion(std::string_view text);

}  // namespace mg::mod
