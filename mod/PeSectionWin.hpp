#pragma once
#include <cstddef>

namespace mg::mod {

// A section of a loaded PE module, as mapped in memory.
struct PeSection {
  const void* start = nullptr;
  std::size_t size = 0;  // the section's virtual size: exactly what the linker put there
};

// The section `name` (at most 8 characters) of the module loaded at `module`,
// read from the module's own headers; empty when it has none.
PeSection findPeSection(const void* module, const char* name) noexcept;

}  // namespace mg::mod
