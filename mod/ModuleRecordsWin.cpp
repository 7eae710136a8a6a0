#include "mod/ModuleRecords.hpp"
#include "mod/PeSectionWin.hpp"

namespace mg::mod {

// A PE module has no linker-made bounds: its section is found through its
// own headers (the handle is the module's base address), so the records are
// always the module's own. The virtual size is exact; a partial record at the
// end cannot occur with the registration macro and is not read.
RecordSpan moduleRecords(void* handle) noexcept {
  const PeSection section = findPeSection(handle, "mgmods");
  if (section.start == nullptr) return {};
  const auto* start = static_cast<const ModRegRecord*>(section.start);
  return {start, start + section.size / sizeof(ModRegRecord)};
}

}  // namespace mg::mod
