/*
 * Parses a need's range text into alternatives, each a set of comparators that must all hold, and
 * tests versions against them. parse splits tokens on spaces and tabs, glues a lone operator onto
 * the next token, opens a new set at each `||`, and turns every other token into at most a lower
 * and an upper Bound. parsePartial reads wildcards and short versions, while nextAfter and
 * belowPreReleases build exclusive upper bounds carrying the pre-release "0", which sorts below
 * every other pre-release of the same numbers. A comparator with no bounds, as from `*`, holds for
 * any normalised version. contains accepts a version when every comparator of some set holds.
 */
#include "mod/VersionRange.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "marrowgate/format.hpp"

namespace mg::mod {

namespace {

bool isWildcard(std::string_view s) { return s == "x" || s == "X" || s == "*"; }

// A number as a version's part: digits, no leading zero, within 64 bits.
std::optional<std::uint64_t> plainNumber(std::string_view s) {
  // Applies the same rules as parseVersion's strict numbers: "0" is accepted, "01" is not.
  if (s.empty() || (s.size() > 1 && s[0] == '0')) return std::nullopt;
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// A version with up to three numbers, `x` for the missing ones.
struct Partial {
  std::size_t numbers = 0;  // given before the first wildcard or the end
  Version version;          // the missing numbers 0
};

std::optional<Partial> parsePartial(std::string_view text, std::string& error) {
  // "*", "x" or "X" alone gives numbers 0 and version 0.0.0.
  if (isWildcard(text)) return Partial{};
  // A full version, pre-release and build included, goes through the strict
  // parser; a shorter one never could.
  const bool mayBeFull = std::count(text.begin(), text.end(), '.') >= 2 || text.find_first_of("-+") != text.npos;
  if (mayBeFull) {
    if (const VersionParse full = parseVersion(text); full.version) return Partial{3, *full.version};
  }
  std::array<std::string_view, 3> parts{};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = text.find('.', start);
    if (count == 3) {
      error = mg::format("'{}' has more than three numbers", text);
      return std::nullopt;
    }
    parts[count++] = text.substr(start, dot == std::string_view::npos ? text.npos : dot - start);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  Partial p;
  std::uint64_t* const fields[3] = {&p.version.major, &p.version.minor, &p.version.patch};
  bool wild = false;
  for (std::size_t i = 0; i < count; ++i) {
    if (isWildcard(parts[i])) {
      wild = true;
      continue;
    }
    // "1.x.3" is refused: a wildcard can only be followed by more wildcards.
    if (wild) {
      error = mg::format("'{}' has a number after a wildcard", text);
      return std::nullopt;
    }
    const std::optional<std::uint64_t> n = plainNumber(parts[i]);
    if (!n) {
      error = parts[i].size() > 1 && parts[i][0] == '0'
                  ? mg::format("'{}' is not a version: '{}' has a leading zero", text, parts[i])
                  : mg::format("'{}' is not a version: '{}' is no number", text, parts[i]);
      return std::nullopt;
    }
    *fields[i] = *n;
    // Counts the numbers before the first wildcard: "1.2.x" gives 2 and "1" gives 1.
    p.numbers = i + 1;
  }
  if (count == 3 && !wild) {
    // Three plain numbers that the strict parser refused: say why.
    error = parseVersion(text).error;
    return std::nullopt;
  }
  return p;
}

// The first version after every version that starts with the given numbers,
// as an exclusive bound that keeps out its pre-releases too.
Version nextAfter(const Version& v, std::size_t numbers) {
  Version next;
  // Zero numbers lands here too, but every caller passes a count of at least 1.
  if (numbers <= 1) {
    next.major = v.major + 1;
  } else if (numbers == 2) {
    next.major = v.major;
    next.minor = v.minor + 1;
  } else {
    // Examples: 1.2.3 with 3 numbers gives 1.2.4-0, with 2 gives 1.3.0-0, and with 1 gives
    // 2.0.0-0.
    next = Version{v.major, v.minor, v.patch + 1, {}, {}};
  }
  // "0" is the lowest pre-release identifier, so the exclusive bound X.Y.Z-0 keeps out every
  // pre-release of X.Y.Z.
  next.preRelease = {"0"};
  return next;
}

Version belowPreReleases(Version v) {
  // "<1.2.3" becomes <1.2.3-0, excluding 1.2.3-rc.1; a bound that already has a pre-release keeps
  // it, so "<1.2.3-rc.2" still takes 1.2.3-rc.1.
  if (v.preRelease.empty()) v.preRelease = {"0"};
  return v;
}

}  // namespace

VersionRange VersionRange::parse(std::string_view text, std::string& error) {
  // Cleared first so that success leaves `error` empty.
  error.clear();
  VersionRange range;
  // Kept verbatim; reports print it back through text().
  range.text_ = std::string(text);
  // Tokens split on spaces; an operator standing alone joins the next token.
  std::vector<std::string> tokens;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == ' ' || text[i] == '\t') {
      ++i;
      continue;
    }
    std::size_t end = text.find_first_of(" \t", i);
    if (end == std::string_view::npos) end = text.size();
    std::string token(text.substr(i, end - i));
    // ">= 1.2" becomes the single token ">=1.2".
    const auto operatorOnly = [](const std::string& t) {
      return t != "||" && t.find_first_not_of("<>=^~") == std::string::npos;
    };
    if (!tokens.empty() && operatorOnly(tokens.back())) {
      // Refuses ">= ||" and "> >=1"; an operator left at the end ("1.0 >=") is caught below, where
      // it has no version.
      if (token == "||" || token.find_first_of("<>=^~") == 0) {
        error = mg::format("'{}' follows the operator '{}' without a version", token, tokens.back());
        return {};
      }
      tokens.back() += token;
    } else {
      tokens.push_back(std::move(token));
    }
    i = end;
  }
  if (tokens.empty()) {
    error = "an empty range (write * for any version)";
    return {};
  }
  range.alternatives_.emplace_back();
  for (const std::string& token : tokens) {
    if (token == "||") {
      // Refuses a leading "||" and a doubled "|| ||".
      if (range.alternatives_.back().empty()) {
        error = "'||' with no comparator before it";
        return {};
      }
      range.alternatives_.emplace_back();
      continue;
    }
    std::size_t opLength = token.find_first_not_of("<>=^~");
    if (opLength == std::string::npos) {
      error = mg::format("the operator '{}' has no version after it", token);
      return {};
    }
    const std::string op = token.substr(0, opLength);
    const std::string_view rest = std::string_view(token).substr(opLength);
    static constexpr std::array<std::string_view, 8> kOperators{"", "=", ">", ">=", "<", "<=", "^", "~"};
    bool known = false;
    // Catches operator strings built from the allowed characters that are not operators, such as
    // "=>", "<<" or "^~".
    for (std::string_view k : kOperators) known = known || k == op;
    if (!known) {
      error = mg::format("'{}' is no operator (use =, >, >=, <, <=, ^ or ~)", op);
      return {};
    }
    Comparator c;
    std::string why;
    const std::optional<Partial> p = parsePartial(rest, why);
    if (!p) {
      // Only an exact need may name a version that is none (a snapshot).
      if (op == "=") {
        c.exactText = std::string(rest);
        range.alternatives_.back().push_back(std::move(c));
        continue;
      }
      error = why;
      return {};
    }
    const Version& v = p->version;
    const std::size_t n = p->numbers;
    if (op.empty() || op == "=") {
      // "1.2.3" (or "=1.2.3-rc.1") matches exactly; "1.2" covers [1.2.0, 1.3.0-0); "=x" gets no
      // bounds.
      if (n == 3) {
        c.lower = Bound{v, true};
        c.upper = Bound{v, true};
      } else if (n > 0) {
        c.lower = Bound{v, true};
        c.upper = Bound{nextAfter(v, n), false};
      }
    } else if (op == "^") {
      if (n > 0) {
        c.lower = Bound{v, true};
        // The left-most non-zero number given stays; ^0.0 keeps 0.0.x.
        const std::size_t fixed = (v.major > 0 || n == 1) ? 1 : ((v.minor > 0 || n == 2) ? 2 : 3);
        c.upper = Bound{nextAfter(v, fixed), false};
      }
    } else if (op == "~") {
      if (n > 0) {
        c.lower = Bound{v, true};
        // ~1 gives <2.0.0-0; ~1.2 and ~1.2.3 both give <1.3.0-0.
        c.upper = Bound{nextAfter(v, n == 1 ? 1 : 2), false};
      }
    } else if (op == ">=") {
      // ">=x" gets no bound; ">=1.2" starts at 1.2.0, so 1.2.0-rc.1 lies below it.
      if (n > 0) c.lower = Bound{v, true};
    } else if (op == ">") {
      if (n == 0) {
        error = mg::format("'{}' matches no version", token);
        return {};
      }
      // ">1.2.3" excludes 1.2.3 itself but takes 1.2.4-rc.1; ">1.2" means >=1.3.0.
      c.lower = n == 3 ? Bound{v, false} : Bound{nextAfter(v, n), true};
      // Dropping the "0" from nextAfter makes 1.3.0 the inclusive start, so ">1.2" takes no
      // 1.3.0-rc.1.
      if (n < 3) c.lower->version.preRelease.clear();
    } else if (op == "<") {
      if (n == 0) {
        error = mg::format("'{}' matches no version", token);
        return {};
      }
      c.upper = Bound{belowPreReleases(v), false};
    } else if (op == "<=") {
      // "<=1.2" becomes <1.3.0-0, so every 1.2.x is included; "<=x" gets no bound.
      if (n == 3) {
        c.upper = Bound{v, true};
      } else if (n > 0) {
        c.upper = Bound{nextAfter(v, n), false};
      }
    }
    range.alternatives_.back().push_back(std::move(c));
  }
  // A trailing "||" leaves the last set empty.
  if (range.alternatives_.back().empty()) {
    error = "'||' with no comparator after it";
    return {};
  }
  return range;
}

bool VersionRange::contains(const std::optional<Version>& version, std::string_view text) const {
  // A range returned after an error has no sets, so it contains nothing.
  for (const Set& set : alternatives_) {
    bool all = true;
    for (const Comparator& c : set) {
      if (!c.exactText.empty()) {
        // Exact text is compared with the text as given, even when the version normalises.
        all = all && text == c.exactText;
      } else if (!version) {
        // A version that does not normalise lies in no range but an exact one.
        all = false;
      } else {
        // Uses Version's ordering, so build metadata plays no part in either bound.
        if (c.lower) all = all && (c.lower->inclusive ? *version >= c.lower->version : *version > c.lower->version);
        if (c.upper) all = all && (c.upper->inclusive ? *version <= c.upper->version : *version < c.upper->version);
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace mg::mod
