#include "mod/Registry.hpp"

#include <utility>

#include "mod/ModuleRecords.hpp"

namespace mg::mod {

std::uint64_t kModRegMagic = kModRegMagicValue;

std::vector<Registry::Entry>& Registry::storage_() {
  // Never destroyed: a factory still running while the process exits
  // returns into this list.
  static auto* const entries = new std::vector<Entry>();
  return *entries;
}

const std::vector<Registry::Entry>& Registry::all() { return storage_(); }

std::vector<Registry::Entry>& Registry::mutableAll() { return storage_(); }

namespace {

// Appends one entry per record between the bounds that has a factory and the
// current magic, in address order.
std::uint64_t appendRecords(std::vector<Registry::Entry>& entries, const ModRegRecord* start,
                            const ModRegRecord* stop) {
  std::uint64_t added = 0;
  for (const ModRegRecord* record = start; record < stop; ++record) {
    if (record->factory == nullptr) continue;
    if (record->magic != kModRegMagic) continue;
    Registry::Entry entry;
    entry.factory = record->factory;
    entries.push_back(std::move(entry));
    ++added;
  }
  return added;
}

}  // namespace

std::uint64_t Registry::addFromModule(void* handle) {
  const RecordSpan records = moduleRecords(handle);
  if (records.start == nullptr) return 0;
  return appendRecords(storage_(), records.start, records.stop);
}

}  // namespace mg::mod
