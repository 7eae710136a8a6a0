#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mod/Version.hpp"

namespace mg::mod {

// A range of versions as a need states it: comparators separated by spaces
// all hold (`>=1.2.0 <2.0.0`); `||` joins alternatives. Each comparator is
// one of `*`, `1.x`, `1.2.x`, `1`, `1.2` (any version with those numbers),
// `^1.2.3` (compatible: the left-most non-zero number stays), `~1.2.3` (the
// patch moves), `=1.2.3` or `1.2.3` (exactly), `>`, `>=`, `<`, `<=`.
// Upper bounds made from `^`, `~` and `x` exclude the pre-releases of the
// bound (`^1.2` takes no 2.0.0-rc.1).
class VersionRange {
 public:
  // The range, or the reason the text is no range.
  static VersionRange parse(std::string_view text, std::string& error);

  // Whether `version` lies in the range. `text` is the version as it was
  // given: a version that does not normalise (nullopt) matches only an exact
  // `=<text>` comparator.
  bool contains(const std::optional<Version>& version, std::string_view text) const;

  const std::string& text() const { return text_; }

 private:
  struct Bound {
    Version version;
    bool inclusive = true;
  };
  struct Comparator {
    std::optional<Bound> lower;
    std::optional<Bound> upper;
    std::string exactText;  // `=<text>` that is no version: compared as text
  };
  using Set = std::vector<Comparator>;

  std::string text_;
  std::vector<Set> alternatives_;
};

}  // namespace mg::mod
