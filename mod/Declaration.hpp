#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mod/Version.hpp"
#include "mod/VersionRange.hpp"

namespace mg::mod {

// What a module declares about itself in its "mgdecl" section: its id and
// version, and what it needs, may use and cannot run beside. The format is
// described in docs/dependencies.md.
struct Declaration {
  struct Need {
    std::string id;
    VersionRange range;
  };
  std::string id;
  Version version;
  std::vector<Need> needs;
  std::vector<Need> optional;  // ordered first when present
  std::vector<Need> breaks;
};

// The version of the format this loader reads.
inline constexpr int kDeclarationFormat = 1;

// Ids that name no module but what the module runs in.
bool isPseudoId(std::string_view id);

// A declaration parsed, or the reason it does not parse and the offset of the
// byte where that was found, counted from the start of the section.
struct DeclarationParse {
  std::optional<Declaration> declaration;
  std::string error;
  std::uint64_t errorOffset = 0;
};

// Parses the section's bytes: lines up to the first NUL byte or the end.
DeclarationParse parseDeclaration(std::string_view bytes);

}  // namespace mg::mod
