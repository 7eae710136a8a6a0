#pragma once
// Formatting for Marrowgate and its mods: mg::format, mg::vformat,
// mg::format_string, mg::format_args and mg::make_format_args. They are the
// standard library's where it has <format>, otherwise {fmt}'s. With {fmt} a
// file that formats parses only <fmt/core.h>: the formatting code itself is
// compiled once into the SDK's library, which Marrowgate::sdk links. Format
// strings are checked at compile time either way.
//
// The SDK's build decides which of the two (MG_FORMAT_USES_FMT, set by
// Marrowgate::sdk), so that the headers and its library agree.
//
// A formatter for a type of your own specialises MG_FORMAT_NS::formatter
// (see marrowgate/formatter.hpp).
#include <string_view>
#include <version>

#if !defined(MG_FORMAT_USES_FMT)
#if defined(__cpp_lib_format)
#define MG_FORMAT_USES_FMT 0
#else
#define MG_FORMAT_USES_FMT 1
#endif
#endif

#if !MG_FORMAT_USES_FMT
#include <format>
#define MG_FORMAT_NS std
#else
#include <fmt/core.h>
#define MG_FORMAT_NS fmt
#endif

namespace mg {

using MG_FORMAT_NS::format;
using MG_FORMAT_NS::format_args;
using MG_FORMAT_NS::format_string;
using MG_FORMAT_NS::make_format_args;
using MG_FORMAT_NS::vformat;

// The text of a checked format string, for handing it to vformat.
template <typename FormatString>
inline std::string_view formatText(const FormatString& format) noexcept {
#if MG_FORMAT_USES_FMT
  const ::fmt::string_view text = format;
#else
  const std::string_view text = format.get();
#endif
  return {text.data(), text.size()};
}

}  // namespace mg
