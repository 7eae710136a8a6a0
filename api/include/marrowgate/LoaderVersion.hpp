#pragma once
#include <compare>
#include <cstdint>
#include <optional>
#include <string_view>

namespace mg {

struct Version {
  std::uint16_t major = 0;
  std::uint16_t minor = 0;
  std::uint16_t patch = 0;

  friend constexpr auto operator<=>(const Version&, const Version&) = default;
};

// The version of the Marrowgate loader this module runs in, as the loader's
// services table gives it (on Linux, from a loader whose table predates that
// field, as its library exports it). Empty when the loader is older than
// 0.2.0 (those did not publish it) and when no loader is in the process.
std::optional<Version> loaderVersion() noexcept;

// Throws std::runtime_error naming `what` and both versions unless the loader
// is `since` or later. Guards the calls that older loaders do not have, which
// would otherwise jump through a slot their objects lack.
void requireLoaderVersion(Version since, std::string_view what);

}  // namespace mg
