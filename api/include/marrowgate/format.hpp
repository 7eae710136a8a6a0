#pragma once
// std::format and std::format_string, from the standard library where it has
// <format>, otherwise from {fmt}, the library the standard facility came from.
#include <version>

#if defined(__cpp_lib_format)
#include <format>
#else
#include <fmt/format.h>
namespace std {
using fmt::format;
using fmt::format_string;
}  // namespace std
#endif
