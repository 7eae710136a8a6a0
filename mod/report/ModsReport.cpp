/*
 * Produces the marrowgate-mods report for a game directory. It lists the `.mgmod` files in its
 * mods folder, sorts them by name, reads their declarations and resolves them against the running
 * versions. It then prints each file's declaration, the running versions, the load order, and the
 * needs left unchecked, duplicates and refusals. Resolution results refer to candidates by index,
 * and the per-file lines pair candidates[i] with files[i].
 */
#include "mod/report/ModsReport.hpp"

#include <algorithm>
#include <system_error>
#include <utility>
#include <vector>

#include "marrowgate/format.hpp"
#include "mod/LoadPlan.hpp"
#include "platform/LogSafeFileName.hpp"
#include "platform/PathText.hpp"

namespace mg::mod {

namespace {

namespace fs = std::filesystem;

// The loader's own libraries lie in mods/ too; they are no mods.
bool isModule(const fs::path& p) {
  const fs::path name = p.filename();
  // The extension must be exactly ".mgmod", and the loader's two libraries are excluded by exact
  // file name.
  return p.extension() == fs::path(".mgmod") && name != fs::path("Marrowgate.mgmod") &&
         name != fs::path("MarrowgateApi.mgmod");
}

std::string needsText(const Declaration& d) {
  std::string text;
  const auto add = [&text](const char* kind, const std::vector<Declaration::Need>& needs) {
    for (const auto& need : needs)
      text += mg::format("{}{} {} {}", text.empty() ? "" : "; ", kind, need.id, need.range.text());
  };
  add("needs", d.needs);
  add("may use", d.optional);
  add("breaks", d.breaks);
  return text;
}

}  // namespace

int reportMods(const fs::path& gameDir, const RunningVersions& running, std::ostream& out, std::ostream& err) {
  const fs::path mods = gameDir / "mods";
  std::vector<std::pair<std::string, fs::path>> files;
  std::error_code ec;
  // Iterating with an error_code throws nothing; a missing folder or a failure while listing stops
  // the loop and is reported below.
  for (fs::directory_iterator it(mods, ec), end; !ec && it != end; it.increment(ec)) {
    if (isModule(it->path())) files.emplace_back(textFromPath(it->path().filename()), it->path());
  }
  if (ec) {
    err << "marrowgate-mods: cannot read " << platform::logSafeFileName(textFromPath(mods)) << ": " << ec.message()
        << "\n";
    // Exit code 2 separates an unreadable folder from mods that would not load.
    return 2;
  }
  // Sorting on the name text first makes the listing independent of the directory's own order.
  std::sort(files.begin(), files.end());
  const std::vector<ModuleCandidate> candidates = readCandidates(files);
  const Resolution resolution = resolveModules(candidates, running);
  const auto name = [&](std::size_t i) { return platform::logSafeFileName(files[i].first); };

  // The count includes files with no declaration or an invalid one.
  out << "Mods in " << platform::logSafeFileName(textFromPath(mods)) << ": " << files.size() << "\n";
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    const ModuleDeclaration& d = candidates[i].declaration;
    out << "  " << name(i) << ": ";
    if (d.state == ModuleDeclaration::State::Undeclared) {
      out << "no declaration\n";
    } else if (d.state == ModuleDeclaration::State::Invalid) {
      out << d.error << "\n";
    } else {
      const std::string needs = needsText(*d.declaration);
      out << d.declaration->id << " " << d.declaration->version.text() << (needs.empty() ? "" : "; ") << needs << "\n";
    }
  }
  // A version not given prints as "unknown".
  const auto version = [](const std::optional<std::string>& v) { return v ? *v : std::string("unknown"); };
  out << "Running in: game " << version(running.game) << ", java " << version(running.java) << ", marrowgate "
      << version(running.marrowgate) << "\n";
  out << "Load order:\n";
  for (std::size_t k = 0; k < resolution.order.size(); ++k) {
    out << "  " << k + 1 << ". " << describeCandidate(candidates[resolution.order[k]]) << "\n";
  }
  for (const auto& u : resolution.unchecked) {
    out << "Unknown: " << describeCandidate(candidates[u.module]) << " " << u.need
        << ": not checked, the version is not known (give it as an option)\n";
  }
  for (const auto& d : resolution.duplicates) {
    out << "Not loaded: " << describeCandidate(candidates[d.dropped]) << ": the same mod as "
        << describeCandidate(candidates[d.kept]) << ", which loads instead\n";
  }
  for (const auto& r : resolution.refused) {
    std::string reasons;
    for (const auto& reason : r.reasons) reasons += (reasons.empty() ? "" : "; ") + reason;
    out << "Not loaded: " << describeCandidate(candidates[r.module]) << ": " << reasons << "\n";
  }
  // Unchecked needs do not count against the result; only refusals and duplicates give exit code
  // 1.
  const bool all = resolution.refused.empty() && resolution.duplicates.empty();
  out << (all ? "Every mod would load.\n" : "Some mods would not load.\n");
  return all ? 0 : 1;
}

}  // namespace mg::mod
