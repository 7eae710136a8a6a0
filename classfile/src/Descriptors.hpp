#pragma once
// Reading field and method descriptors: the types a method takes and returns.

#include <cstddef>
#include <string_view>

namespace mg::classfile::detail {

// One field type starting at `at`; returns its length, 0 when malformed.
inline std::size_t fieldTypeLength(std::string_view d, std::size_t at) noexcept {
  std::size_t p = at;
  while (p < d.size() && d[p] == '[') ++p;
  if (p >= d.size()) return 0;
  switch (d[p]) {
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'I':
    case 'J':
    case 'S':
    case 'Z': return p + 1 - at;
    case 'L': {
      const auto semi = d.find(';', p);
      return semi == std::string_view::npos || semi == p + 1 ? 0 : semi + 1 - at;
    }
    default: return 0;
  }
}

// Calls `each` for every parameter type of a method descriptor; returns the
// return type, empty when the descriptor is malformed.
template <typename Each>
std::string_view forEachParameter(std::string_view d, Each&& each) {
  if (d.empty() || d[0] != '(') return {};
  std::size_t p = 1;
  while (p < d.size() && d[p] != ')') {
    const std::size_t n = fieldTypeLength(d, p);
    if (n == 0) return {};
    each(d.substr(p, n));
    p += n;
  }
  if (p >= d.size()) return {};
  const auto ret = d.substr(p + 1);
  if (ret != "V" && fieldTypeLength(ret, 0) != ret.size()) return {};
  return ret;
}

// Slots a value of this field type takes (0 for V).
inline int slotsOf(std::string_view type) noexcept {
  if (type.empty() || type == "V") return 0;
  return type == "J" || type == "D" ? 2 : 1;
}

}  // namespace mg::classfile::detail
