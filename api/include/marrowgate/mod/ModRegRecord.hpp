#pragma once
#include <cstdint>
#include <memory>

#include "marrowgate/Export.hpp"
#include "marrowgate/mod/Base.hpp"
#include "marrowgate/mod/Context.hpp"

namespace mg::mod {

using ModFactory = std::unique_ptr<Base> (*)(const Context&);

// One registration record as it lies in a module's "mgmods" section.
struct alignas(8) ModRegRecord {
  std::uint64_t magic;
  ModFactory factory;
};
static_assert(sizeof(ModRegRecord) == 16, "records are 16 bytes, back to back");

// The value a valid record carries in its magic field.
inline constexpr std::uint64_t kModRegMagicValue = 0xBADC0FFEEull;

// The magic the registry compares records against; one object for the whole
// process, defined by the agent library.
MG_API extern std::uint64_t kModRegMagic;

}  // namespace mg::mod
