/*
 * Parses a mod declaration, a text section of lines ended by line feeds, read up to its first NUL
 * byte. The first line must be the header with format 1; each later line is a key, a space and a
 * value: one id, one version, and any number of needs, optional or breaks entries naming an id and
 * a version range. The parse stops at the first problem and returns a reason with the byte offset
 * it concerns, escaping unprintable bytes in the text it quotes; on success it returns the
 * declaration with an empty reason and offset 0.
 */
#include "mod/Declaration.hpp"

#include <algorithm>
#include <array>

#include "marrowgate/format.hpp"

namespace mg::mod {

namespace {

constexpr std::string_view kHeader = "marrowgate-declaration ";
constexpr std::size_t kMaxIdLength = 64;

bool validId(std::string_view id) {
  // Lowercase ASCII letters, digits, '-' and '_' only, 1 to 64 of them; uppercase or a dot fails.
  return !id.empty() && id.size() <= kMaxIdLength && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

std::string shown(std::string_view text) {
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    // Control bytes and bytes 0x7F and above become \xNN, so a tab shows as \x09 and the reason
    // stays one printable line.
    out += (u < 0x20 || u >= 0x7F) ? mg::format("\\x{:02x}", u) : std::string(1, c);
  }
  return out;
}

}  // namespace

bool isPseudoId(std::string_view id) { return id == "game" || id == "java" || id == "marrowgate"; }

DeclarationParse parseDeclaration(std::string_view bytes) {
  // Everything from the first NUL on is ignored; with no NUL, find gives npos and the whole input
  // is kept.
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  const auto fail = [](std::uint64_t offset, std::string reason) {
    return DeclarationParse{std::nullopt, std::move(reason), offset};
  };
  Declaration d;
  bool haveId = false;
  bool haveVersion = false;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t newline = text.find('\n', start);
    // Every line, the last included, must end in a line feed; the offset then points just past the
    // text.
    if (newline == std::string_view::npos) return fail(text.size(), "the last line has no line feed");
    const std::string_view line = text.substr(start, newline - start);
    // Offsets count bytes from the start of the section, so a failure can point into the original
    // input.
    const std::uint64_t at = start;
    ++lineNumber;
    start = newline + 1;
    if (lineNumber == 1) {
      if (line.substr(0, kHeader.size()) != kHeader) {
        return fail(at, mg::format("'{}' is not the header 'marrowgate-declaration <format>'", shown(line)));
      }
      const std::string_view format = line.substr(kHeader.size());
      // Only the exact text "1" is accepted; "1.0" or a trailing space fails, with the offset
      // pointing at the format.
      if (format != "1") {
        return fail(at + kHeader.size(), mg::format("format '{}' is not one this loader reads (it reads {})",
                                                    shown(format), kDeclarationFormat));
      }
      continue;
    }
    const std::size_t space = line.find(' ');
    const std::string_view key = line.substr(0, space);
    const std::string_view value = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    // For "id foo" starting at byte 25 the value starts at 28; with no space the value is empty
    // and the offset points just past the key.
    const std::uint64_t valueAt = at + key.size() + 1;
    if (key == "id") {
      if (haveId) return fail(at, "a second id");
      if (!validId(value)) {
        return fail(valueAt,
                    mg::format("the id '{}' is not 1 to 64 lowercase letters, digits, '-' or '_'", shown(value)));
      }
      // The value has passed validId, so it holds only printable characters and is quoted without
      // shown.
      if (isPseudoId(value)) return fail(valueAt, mg::format("the id '{}' is reserved", value));
      d.id = std::string(value);
      haveId = true;
    } else if (key == "version") {
      if (haveVersion) return fail(at, "a second version");
      VersionParse v = parseVersion(value);
      if (!v.version) return fail(valueAt, mg::format("the version {}", shown(v.error)));
      d.version = std::move(*v.version);
      haveVersion = true;
    } else if (key == "needs" || key == "optional" || key == "breaks") {
      // "needs core >=1.0" splits at its first space into the id "core" and the range ">=1.0".
      const std::size_t gap = value.find(' ');
      const std::string_view id = value.substr(0, gap);
      if (!validId(id)) {
        return fail(valueAt,
                    mg::format("{}: the id '{}' is not 1 to 64 lowercase letters, digits, '-' or '_'", key, shown(id)));
      }
      // An entry with an id but no space after it has no range; the offset points just past the
      // id.
      if (gap == std::string_view::npos) return fail(valueAt + id.size(), mg::format("{} {}: no range", key, id));
      std::string error;
      VersionRange range = VersionRange::parse(value.substr(gap + 1), error);
      if (!error.empty()) {
        return fail(valueAt + gap + 1,
                    mg::format("{} {}: the range '{}': {}", key, id, shown(value.substr(gap + 1)), shown(error)));
      }
      // The key has already matched one of the three names, so anything other than needs or
      // optional here is breaks.
      auto& list = key == "needs" ? d.needs : (key == "optional" ? d.optional : d.breaks);
      list.push_back({std::string(id), std::move(range)});
    } else {
      return fail(at, mg::format("'{}' is no entry of format 1 (id, version, needs, optional, breaks)", shown(key)));
    }
  }
  // Input that is empty or begins with a NUL has no lines at all, not even a header.
  if (lineNumber == 0) return fail(0, "the section is empty");
  // A missing id or version is reported at the end of the text, since no line holds it.
  if (!haveId) return fail(text.size(), "no id");
  if (!haveVersion) return fail(text.size(), "no version");
  return {std::move(d), {}, 0};
}

}  // namespace mg::mod
