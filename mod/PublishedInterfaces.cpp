/*
 * Keeps a process-wide, mutex-guarded map from interface name to the table, version and holding
 * module given by the first publish of that name. Both publish and find check the name before
 * taking the lock and report each failure as message text. find also turns away an entry older
 * than the caller's minimum version.
 */
#include "mod/PublishedInterfaces.hpp"

#include <algorithm>
#include <utility>

#include "marrowgate/format.hpp"

namespace mg::mod {

namespace {

constexpr std::size_t kMaxInterfaceName = 128;

bool nameCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' || c == '/';
}

}  // namespace

std::string interfaceNameProblem(std::string_view name) {
  if (name.empty()) return "an interface name cannot be empty";
  if (name.size() > kMaxInterfaceName) {
    // Only the first 32 characters are shown, so a 200-character name appears as those 32 followed
    // by "...".
    return mg::format("the interface name {}... is longer than {} characters", name.substr(0, 32), kMaxInterfaceName);
  }
  if (!std::all_of(name.begin(), name.end(), nameCharacter)) {
    // The name is shown only when it is safe to show.
    return "an interface name holds only lowercase letters, digits, '-', '_', '.' and '/'";
  }
  return {};
}

std::string PublishedInterfaces::publish(std::string_view name, std::uint32_t version, const void* table,
                                         std::string holder) {
  // A bad name is reported before the lock is taken, and nothing is stored.
  if (std::string problem = interfaceNameProblem(name); !problem.empty()) return problem;
  if (table == nullptr) return mg::format("interface {}: no table", name);
  std::lock_guard lock(mutex_);
  // A taken name is refused even for the same holder or a higher version, so an entry is never
  // replaced.
  if (auto it = entries_.find(name); it != entries_.end()) {
    return mg::format("interface {} is already published by {} (version {})", name, it->second.holder,
                      it->second.version);
  }
  entries_.emplace(std::string(name), Entry{table, version, std::move(holder)});
  return {};
}

PublishedInterfaces::Lookup PublishedInterfaces::find(std::string_view name, std::uint32_t minVersion) const {
  if (std::string problem = interfaceNameProblem(name); !problem.empty()) return {nullptr, 0, problem};
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(name);
  if (it == entries_.end()) {
    return {nullptr, 0,
            mg::format("no mod has published the interface {} (is the mod that publishes it installed, and declared "
                       "as needed so that it is made first?)",
                       name)};
  }
  const Entry& e = it->second;
  // The published version comes back alongside the error, so a caller can see which version is
  // there.
  if (e.version < minVersion) {
    return {nullptr, e.version,
            mg::format("interface {} is version {} (published by {}), version {} or later is needed", name, e.version,
                       e.holder, minVersion)};
  }
  return {e.table, e.version, {}};
}

PublishedInterfaces& publishedInterfaces() {
  static auto* const interfaces = new PublishedInterfaces();
  return *interfaces;
}

}  // namespace mg::mod
