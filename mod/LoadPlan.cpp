/*
 * Builds the load plan before any module is opened. It sorts the module files by name, reads each
 * declaration, and lets resolveModules choose and order them. It then turns the resolution's
 * duplicates, unchecked needs and refusals into log lines. The resolution's indexes are positions
 * in the sorted list, so `files` and `candidates` must stay in the same order.
 */
#include "mod/LoadPlan.hpp"

#include <algorithm>

#include "marrowgate/format.hpp"
#include "platform/LogSafeFileName.hpp"
#include "platform/PathText.hpp"

namespace mg::mod {

std::vector<ModuleCandidate> readCandidates(const std::vector<std::pair<std::string, std::filesystem::path>>& files) {
  std::vector<ModuleCandidate> candidates;
  candidates.reserve(files.size());
  for (const auto& [name, path] : files) candidates.push_back({name, readModuleDeclaration(path)});
  return candidates;
}

LoadPlan planModuleLoad(const std::unordered_map<std::string, std::filesystem::path>& modules,
                        const RunningVersions& running) {
  std::vector<std::pair<std::string, std::filesystem::path>> files(modules.begin(), modules.end());
  // Sorting makes the plan independent of the map's iteration order. For example, b.so and a.so
  // become indexes 0 for a.so and 1 for b.so, and the resolution reports those indexes.
  std::sort(files.begin(), files.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  const std::vector<ModuleCandidate> candidates = readCandidates(files);
  const Resolution resolution = resolveModules(candidates, running);

  LoadPlan plan;
  for (const std::size_t i : resolution.order) plan.order.push_back({files[i].first, files[i].second});
  // Messages name the module by its path, as the loader's other lines do.
  const auto named = [&](std::size_t i) {
    const std::string path = platform::logSafeFileName(textFromPath(files[i].second));
    const auto& d = candidates[i].declaration.declaration;
    return d ? mg::format("Mod {} {} ({})", d->id, d->version.text(), path) : mg::format("Mod module {}", path);
  };
  for (const auto& d : resolution.duplicates) {
    const auto& kept = *candidates[d.kept].declaration.declaration;
    plan.messages.emplace_back(
        logging::Level::Warn,
        mg::format("Two modules declare the mod {}: {} loads, {} does not (the higher version loads; on a tie, the "
                   "first file name)",
                   kept.id, named(d.kept), named(d.dropped)));
  }
  for (const auto& u : resolution.unchecked) {
    plan.messages.emplace_back(logging::Level::Warn,
                               mg::format("{}: {} not checked: the version is not known", named(u.module), u.need));
  }
  std::string notLoaded;
  for (const auto& r : resolution.refused) {
    std::string reasons;
    // Reasons are joined with "; ", so reasons x and y read "x; y".
    for (const auto& reason : r.reasons) reasons += (reasons.empty() ? "" : "; ") + reason;
    plan.messages.emplace_back(logging::Level::Error, mg::format("{} not loaded: {}", named(r.module), reasons));
    // Besides its own Error line, each refused module is named once in the closing sum-up,
    // comma-separated.
    notLoaded += (notLoaded.empty() ? "" : ", ") + describeCandidate(candidates[r.module]);
  }
  if (!notLoaded.empty()) plan.messages.emplace_back(logging::Level::Error, "Mods not loaded: " + notLoaded);
  return plan;
}

}  // namespace mg::mod
