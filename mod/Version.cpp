/*
 * Parses, prints and orders semantic versions. parseVersion splits off build metadata at the first
 * '+' and a pre-release at the first '-' of what is left, then requires exactly three numbers
 * without leading zeros, and reports each failure as text. The loose helper, which backs both
 * normalise functions, takes one to three numbers, sets missing ones to 0, and answers nullopt
 * instead of a reason. normaliseJavaVersion rewrites the old 1.N.0_U form and drops a fourth
 * number before handing the text to loose. Ordering compares the three numbers, then release
 * against pre-release, then identifiers pairwise, and never looks at build metadata.
 */
#include "mod/Version.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "marrowgate/format.hpp"

namespace mg::mod {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

bool isIdentifierChar(char c) { return isDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

bool allDigits(std::string_view s) { return !s.empty() && std::all_of(s.begin(), s.end(), isDigit); }

// A number of one or more digits; leading zeros refused when `strict`.
std::optional<std::uint64_t> number(std::string_view s, bool strict) {
  // Strict refuses "01" but takes "0"; non-strict reads "007" as 7.
  if (!allDigits(s) || (strict && s.size() > 1 && s[0] == '0')) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // from_chars fails on values beyond 64 bits (a 20-digit "99999999999999999999"), so these are
  // refused instead of wrapping.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Dot-separated identifiers of a pre-release or build part; empty `error`
// when they are well formed.
std::vector<std::string> identifiers(std::string_view s, bool preRelease, std::string& error) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view part = s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    // Catches "a..b", a leading or trailing dot, and an empty `s`: "1.0.0+" reaches here with
    // nothing after the '+'.
    if (part.empty()) {
      error = "an empty identifier";
      return {};
    }
    if (!std::all_of(part.begin(), part.end(), isIdentifierChar)) {
      error = mg::format("'{}' holds a character other than letters, digits and '-'", part);
      return {};
    }
    // Only pre-release numbers are checked for leading zeros; build "001" and the alphanumeric
    // "0a" pass.
    if (preRelease && allDigits(part) && part.size() > 1 && part[0] == '0') {
      error = mg::format("the number '{}' has a leading zero", part);
      return {};
    }
    parts.emplace_back(part);
    if (dot == std::string_view::npos) return parts;
    start = dot + 1;
  }
}

int compareIdentifier(const std::string& a, const std::string& b) {
  const bool an = allDigits(a);
  const bool bn = allDigits(b);
  if (an && bn) {
    // Works on the digits as text, so identifiers longer than 64 bits still compare: "10" against
    // "9" is decided by length, 2 > 1.
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;  // no leading zeros: longer is larger
    return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
  }
  // Numeric sorts before alphanumeric: "1" against "alpha" gives -1.
  if (an != bn) return an ? -1 : 1;
  // Plain byte order otherwise, so "alpha" < "beta" and uppercase letters sort before lowercase
  // ones.
  const int c = a.compare(b);
  return c < 0 ? -1 : (c == 0 ? 0 : 1);
}

// Up to three dot-separated numbers, missing ones 0, then an optional
// `-pre-release`: the loose form the game's and the JVM's versions take.
std::optional<Version> loose(std::string_view text) {
  std::string_view core = text;
  std::string_view pre;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    pre = text.substr(dash + 1);
    // A trailing '-' ("1.20-") is refused rather than read as a release.
    if (pre.empty()) return std::nullopt;
  }
  std::uint64_t parts[3] = {0, 0, 0};
  std::size_t count = 0;
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = core.find('.', start);
    const auto value = number(core.substr(start, dot == std::string_view::npos ? core.npos : dot - start), false);
    if (!value || count == 3) return std::nullopt;
    parts[count++] = *value;
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // "25" gives 25.0.0 and "1.20" gives 1.20.0; a '+' anywhere fails, since neither `number` nor
  // `identifiers` accepts it.
  Version v{parts[0], parts[1], parts[2], {}, {}};
  if (!pre.empty()) {
    std::string error;
    v.preRelease = identifiers(pre, false, error);
    if (!error.empty()) return std::nullopt;
  }
  return v;
}

}  // namespace

// {1, 2, 3, {"rc", "1"}, "abc"} prints "1.2.3-rc.1+abc"; numbers print without the leading zeros
// loose may have accepted.
std::string Version::text() const {
  std::string out = mg::format("{}.{}.{}", major, minor, patch);
  for (std::size_t i = 0; i < preRelease.size(); ++i) out += (i == 0 ? "-" : ".") + preRelease[i];
  if (!build.empty()) out += "+" + build;
  return out;
}

std::strong_ordering operator<=>(const Version& a, const Version& b) {
  if (auto c = std::tie(a.major, a.minor, a.patch) <=> std::tie(b.major, b.minor, b.patch); c != 0) return c;
  // A release is greater than any of its pre-releases.
  if (a.preRelease.empty() || b.preRelease.empty()) {
    // A release maps to 1 and a pre-release to 0: 1.0.0 against 1.0.0-rc.1 gives greater, and two
    // releases compare equal.
    return (a.preRelease.empty() ? 1 : 0) <=> (b.preRelease.empty() ? 1 : 0);
  }
  const std::size_t n = std::min(a.preRelease.size(), b.preRelease.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (const int c = compareIdentifier(a.preRelease[i], b.preRelease[i]); c != 0) {
      return c < 0 ? std::strong_ordering::less : std::strong_ordering::greater;
    }
  }
  // All shared identifiers equal, so the longer list wins: 1.0.0-alpha < 1.0.0-alpha.1.
  return a.preRelease.size() <=> b.preRelease.size();
}

// Equality goes through the ordering, so 1.0.0+a == 1.0.0+b.
bool operator==(const Version& a, const Version& b) { return (a <=> b) == 0; }

VersionParse parseVersion(std::string_view text) {
  if (text.empty()) return {std::nullopt, "no version given"};
  std::string_view rest = text;
  std::string build;
  // '+' is split first because build metadata may hold '-' ("1.0.0+build-5").
  if (const std::size_t plus = rest.find('+'); plus != std::string_view::npos) {
    std::string error;
    // The identifiers are only validated; the build is kept as one string.
    identifiers(rest.substr(plus + 1), false, error);
    if (!error.empty()) return {std::nullopt, mg::format("'{}': its build metadata has {}", text, error)};
    build = std::string(rest.substr(plus + 1));
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  // The first '-' of what remains, so "1.0.0-rc-1" has the pre-release "rc-1".
  if (const std::size_t dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (pre.empty()) return {std::nullopt, mg::format("'{}': an empty pre-release after '-'", text)};
  }
  Version v;
  std::uint64_t* const fields[3] = {&v.major, &v.minor, &v.patch};
  std::size_t start = 0;
  for (std::size_t i = 0; i < 3; ++i) {
    const std::size_t dot = rest.find('.', start);
    const bool last = i == 2;
    if (!last && dot == std::string_view::npos) {
      return {std::nullopt, mg::format("'{}' is not major.minor.patch", text)};
    }
    const std::string_view part = last ? rest.substr(start) : rest.substr(start, dot - start);
    const auto value = number(part, true);
    if (!value) {
      const char* what = i == 0 ? "major" : (i == 1 ? "minor" : "patch");
      return {std::nullopt, allDigits(part) && part.size() > 1 && part[0] == '0'
                                ? mg::format("'{}': the {} number has a leading zero", text, what)
                                : mg::format("'{}': the {} number '{}' is not a number", text, what, part)};
    }
    *fields[i] = *value;
    start = dot + 1;
  }
  if (!pre.empty()) {
    std::string error;
    v.preRelease = identifiers(pre, true, error);
    if (!error.empty()) return {std::nullopt, mg::format("'{}': its pre-release has {}", text, error)};
  }
  v.build = std::move(build);
  // An empty error marks success.
  return {std::move(v), {}};
}

// A snapshot such as "24w14a" fails in `number` and yields nullopt.
std::optional<Version> normaliseGameVersion(std::string_view text) { return loose(text); }

std::optional<Version> normaliseJavaVersion(std::string_view text) {
  // Up to Java 8 the JVM called itself 1.<major>.0_<update>.
  if (text.size() > 2 && text.substr(0, 2) == "1.") {
    // "1.8.0_392": loose reads "1.8.0", the update is 392, and the result is 8.0.392; "1.8" gives
    // 8.0.0.
    const std::size_t under = text.find('_');
    auto v = loose(text.substr(0, under));
    // "1.8.1_5" is refused because the patch must be 0; a suffix after the update ("392-b08")
    // fails in `number`.
    if (!v || v->patch != 0) return std::nullopt;
    std::uint64_t update = 0;
    if (under != std::string_view::npos) {
      const auto u = number(text.substr(under + 1), false);
      if (!u) return std::nullopt;
      update = *u;
    }
    // The minor becomes the major; any pre-release loose found is not carried over.
    return Version{v->minor, 0, update, {}, {}};
  }
  // Some vendors add a fourth number (17.0.15.1); it orders nothing here.
  std::string_view core = text;
  std::string_view pre;
  if (const std::size_t dash = text.find('-'); dash != std::string_view::npos) {
    core = text.substr(0, dash);
    // The dash stays in `pre`, so the concatenation below restores it.
    pre = text.substr(dash);
  }
  if (std::count(core.begin(), core.end(), '.') == 3) core = core.substr(0, core.rfind('.'));
  return loose(std::string(core) + std::string(pre));
}

}  // namespace mg::mod
