#pragma once
#include "marrowgate/mod/ModRegRecord.hpp"

namespace mg::mod {

// The registration records a module carries in its own "mgmods" section.
struct RecordSpan {
  const ModRegRecord* start = nullptr;
  const ModRegRecord* stop = nullptr;  // one past the last record
};

// The records of the open module `handle`, never those of a library it
// depends on; empty when it has none. The one place that knows how each
// platform lays out a module's sections.
RecordSpan moduleRecords(void* handle) noexcept;

}  // namespace mg::mod
