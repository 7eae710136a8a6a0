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

// The version of the Marrowgate loader this module runs in: on Linux as the
// loader's library exports it, on Windows (or without that export) as its
// services table gives it. Empty when the loader is older than 0.2.0 (those
// did not publish it) and when no loader is in the process.
std::optional<Version> loaderVersion() noexcept;

// Throws std::runtime_error naming `what` and both versions unless the loader
// is `since` or later. Guards the calls that older loaders do not have, which
// would otherwise jump through a slot their objects lack.
void requireLoaderVersion(Version since, std::string_view what);

}  // namespace mg
