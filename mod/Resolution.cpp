/*
 * Decides which candidate modules open and in what order, through a resolver that runs fixed
 * passes over shared per-module state: a live flag, gathered refusal reasons and one chosen
 * provider per id. It picks providers, refuses on breaks and running versions, spreads refusals to
 * dependents, refuses cycles of required needs, spreads again, then orders the survivors. Each
 * pass walks modules in file-name order, so ties and messages come out the same each run. Module
 * numbers are positions in the caller's candidate vector.
 */
#include "mod/Resolution.hpp"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include "marrowgate/format.hpp"
#include "platform/LogSafeFileName.hpp"

namespace mg::mod {

namespace {

using State = ModuleDeclaration::State;

class Resolver {
 public:
  // byName_ holds indices sorted byte-wise by file name, and by index when two files share a name.
  Resolver(const std::vector<ModuleCandidate>& modules, const RunningVersions& running)
      : modules_(modules), running_(running), live_(modules.size(), false), reasons_(modules.size()) {
    for (std::size_t i = 0; i < modules.size(); ++i) byName_.push_back(i);
    std::sort(byName_.begin(), byName_.end(), [&](std::size_t a, std::size_t b) {
      return modules[a].file < modules[b].file || (modules[a].file == modules[b].file && a < b);
    });
  }

  // Propagation runs after the version checks so that dependents of a module refused there fall
  // too. It runs again after cycle refusal, which can strand modules that need a cycle's members.
  Resolution run() {
    chooseProviders_();
    checkBreaksAndRunningVersions_();
    propagate_();
    refuseCycles_();
    propagate_();
    order_();
    for (const std::size_t i : byName_) {
      if (!reasons_[i].empty()) result_.refused.push_back({i, reasons_[i]});
    }
    return std::move(result_);
  }

 private:
  const Declaration& decl_(std::size_t i) const { return *modules_[i].declaration.declaration; }

  // One pass may add several reasons. Clearing live_ makes every later pass skip the module.
  void refuse_(std::size_t i, std::string reason) {
    live_[i] = false;
    reasons_[i].push_back(std::move(reason));
  }

  // One module per id: the highest version, the first by file name on a tie.
  void chooseProviders_() {
    for (const std::size_t i : byName_) {
      const ModuleDeclaration& d = modules_[i].declaration;
      // Invalid modules are refused without ever being live. Undeclared modules are neither live
      // nor refused.
      if (d.state == State::Invalid) {
        reasons_[i].push_back(d.error);
      } else if (d.state == State::Declared) {
        live_[i] = true;
        auto [it, added] = providers_.try_emplace(decl_(i).id, i);
        // Only a strictly higher version takes over: with a.so 1.2 and b.so 1.2 under one id, a.so
        // stays, and c.so 1.3 would replace it.
        if (!added && decl_(i).version > decl_(it->second).version) it->second = i;
      }
    }
    for (const std::size_t i : byName_) {
      if (!live_[i]) continue;
      // Every live module's id was inserted above, so at() finds it.
      const std::size_t kept = providers_.at(decl_(i).id);
      if (kept != i) {
        live_[i] = false;
        result_.duplicates.push_back({kept, i});
      }
    }
  }

  std::optional<std::string> runningVersion_(const std::string& id) const {
    // Any id other than game and java maps to the loader's own version.
    return id == "game" ? running_.game : (id == "java" ? running_.java : running_.marrowgate);
  }

  std::optional<Version> normalised_(const std::string& id, const std::string& text) const {
    if (id == "game") return normaliseGameVersion(text);
    if (id == "java") return normaliseJavaVersion(text);
    return parseVersion(text).version;
  }

  // Breaks are checked against every module present, needs on what the
  // modules run in against the versions given.
  void checkBreaksAndRunningVersions_() {
    for (const std::size_t i : byName_) {
      if (!live_[i]) continue;
      std::vector<std::string> reasons;
      const auto checkRunning = [&](const Declaration::Need& need, const char* kind, bool wanted) {
        const auto text = runningVersion_(need.id);
        // With no version told, the need is recorded as unchecked and never refuses the module.
        if (!text) {
          result_.unchecked.push_back({i, mg::format("{} {} {}", kind, need.id, need.range.text())});
          return;
        }
        const auto version = normalised_(need.id, *text);
        // A need must contain the version (wanted true), a break must not (wanted false).
        if (need.range.contains(version, *text) == wanted) return;
        // When the version does not normalise and a need fails, the message adds that only an
        // exact =version range matches the raw text.
        reasons.push_back(version || !wanted ? mg::format("{} {} {}, found {}", kind, need.id, need.range.text(), *text)
                                             : mg::format("{} {} {}, found {}, which no range but ={} matches", kind,
                                                          need.id, need.range.text(), *text, *text));
      };
      for (const auto& need : decl_(i).needs) {
        if (isPseudoId(need.id)) checkRunning(need, "needs", true);
      }
      for (const auto& need : decl_(i).breaks) {
        if (isPseudoId(need.id)) {
          checkRunning(need, "breaks", false);
        } else if (auto p = providers_.find(need.id); p != providers_.end() && p->second != i) {
          const Version& found = decl_(p->second).version;
          if (need.range.contains(found, found.text())) {
            reasons.push_back(mg::format("breaks {} {}, found {}", need.id, need.range.text(), found.text()));
          }
        }
      }
      for (auto& r : reasons) refuse_(i, std::move(r));
    }
  }

  // Refuses every live module whose needs are not met by live modules, until
  // nothing changes: a refusal reaches every module that needs it.
  void propagate_() {
    for (bool changed = true; changed;) {
      changed = false;
      for (const std::size_t i : byName_) {
        if (!live_[i]) continue;
        std::vector<std::string> reasons;
        const auto check = [&](const Declaration::Need& need, bool optional) {
          if (isPseudoId(need.id)) return;
          const char* kind = optional ? "may use" : "needs";
          const auto p = providers_.find(need.id);
          if (p == providers_.end()) {
            if (!optional) reasons.push_back(mg::format("needs {} {}, not found", need.id, need.range.text()));
            return;
          }
          const Version& found = decl_(p->second).version;
          // A provider outside the range refuses even for an optional need.
          if (!need.range.contains(found, found.text())) {
            reasons.push_back(mg::format("{} {} {}, found {}", kind, need.id, need.range.text(), found.text()));
          } else if (!live_[p->second] && !optional) {
            reasons.push_back(
                mg::format("needs {} {}, found {}, which is not loaded", need.id, need.range.text(), found.text()));
          }
        };
        for (const auto& need : decl_(i).needs) check(need, false);
        for (const auto& need : decl_(i).optional) check(need, true);
        if (!reasons.empty()) {
          for (auto& r : reasons) refuse_(i, std::move(r));
          // Each refusal can remove another module's provider, so scanning repeats until a whole
          // pass refuses nothing. For example, if c needs b, b needs a, and a is refused, b falls
          // and then c, in the same pass or the next.
          changed = true;
        }
      }
    }
  }

  // The live modules that module `i` needs (required) or may use (optional).
  std::vector<std::size_t> edges_(std::size_t i, bool withOptional) const {
    std::vector<std::size_t> out;
    const auto add = [&](const std::vector<Declaration::Need>& needs) {
      for (const auto& need : needs) {
        const auto p = providers_.find(need.id);
        // Missing or refused providers give no edge, and a need listed twice gives two edges.
        if (p != providers_.end() && live_[p->second]) out.push_back(p->second);
      }
    };
    add(decl_(i).needs);
    if (withOptional) add(decl_(i).optional);
    return out;
  }

  // Strongly connected parts of the needs among live modules; each that is a
  // cycle is refused, its members named in the order the needs go round.
  void refuseCycles_() {
    const std::size_t n = modules_.size();
    std::vector<int> index(n, -1), low(n, 0);
    std::vector<bool> onStack(n, false);
    std::vector<std::size_t> stack;
    std::vector<std::vector<std::size_t>> cycles;
    int next = 0;
    // This is Tarjan's algorithm: index is the visit order, and low is the smallest index
    // reachable through the stack. A module whose low equals its index roots a component, which is
    // popped off the stack.
    const std::function<void(std::size_t)> visit = [&](std::size_t v) {
      index[v] = low[v] = next++;
      stack.push_back(v);
      onStack[v] = true;
      for (const std::size_t w : edges_(v, false)) {
        if (index[w] < 0) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (onStack[w]) {
          low[v] = std::min(low[v], index[w]);
        }
      }
      if (low[v] != index[v]) return;
      std::vector<std::size_t> part;
      std::size_t w = 0;
      do {
        w = stack.back();
        stack.pop_back();
        onStack[w] = false;
        part.push_back(w);
      } while (w != v);
      const auto selfNeed = edges_(v, false);
      // A single-member component is a cycle only when the module needs itself.
      if (part.size() > 1 || std::find(selfNeed.begin(), selfNeed.end(), v) != selfNeed.end()) {
        cycles.push_back(std::move(part));
      }
    };
    for (const std::size_t i : byName_) {
      if (live_[i] && index[i] < 0) visit(i);
    }
    // Every path first: a refused module drops out of the needs followed.
    std::vector<std::pair<std::size_t, std::string>> refusals;
    for (const auto& part : cycles) {
      const std::set<std::size_t> members(part.begin(), part.end());
      // Each member is refused with its own path, starting from itself.
      for (const std::size_t start : part) refusals.emplace_back(start, cyclePath_(start, members));
    }
    for (auto& [module, path] : refusals) refuse_(module, "is in a cycle of needs: " + path);
  }

  // "a -> b -> a": the shortest way round from `start` within its cycle.
  std::string cyclePath_(std::size_t start, const std::set<std::size_t>& members) const {
    // A breadth-first search over required edges inside the cycle. from maps each reached module
    // to its predecessor, and last is the module whose edge returns to start.
    std::map<std::size_t, std::size_t> from;
    std::deque<std::size_t> queue{start};
    std::optional<std::size_t> last;
    while (!queue.empty() && !last) {
      const std::size_t v = queue.front();
      queue.pop_front();
      for (const std::size_t w : edges_(v, false)) {
        if (!members.count(w)) continue;
        if (w == start) {
          last = v;
          break;
        }
        if (from.try_emplace(w, v).second) queue.push_back(w);
      }
    }
    std::vector<std::size_t> path{start};
    // For a -> b -> c -> a, last is c, and walking back inserts c and then b after start, giving
    // "a -> b -> c -> a". A self-need leaves last at start and gives "a -> a".
    for (std::size_t v = last.value_or(start); v != start; v = from.at(v)) path.insert(path.begin() + 1, v);
    std::string text;
    for (const std::size_t v : path) text += decl_(v).id + " -> ";
    return text + decl_(start).id;
  }

  // Needs first, then optional needs; among modules that are free to go, the
  // first by file name. Optional needs that go round in a circle are let go
  // of where they must be (required ones can no longer: their cycles are
  // refused).
  void order_() {
    const std::size_t n = modules_.size();
    std::vector<std::size_t> required(n, 0), all(n, 0);
    std::vector<std::vector<std::pair<std::size_t, bool>>> dependents(n);
    std::vector<std::size_t> rank(n);
    // rank is a module's position in byName_, so walking the set of waiting ranks visits modules
    // in file-name order.
    for (std::size_t r = 0; r < byName_.size(); ++r) rank[byName_[r]] = r;
    std::set<std::size_t> waiting;  // ranks of live modules not yet placed
    for (std::size_t i = 0; i < n; ++i) {
      if (!live_[i]) continue;
      waiting.insert(rank[i]);
      const auto req = edges_(i, false);
      const std::set<std::size_t> reqSet(req.begin(), req.end());
      // Sets drop repeated needs, so required counts distinct unplaced required providers and all
      // counts providers of either kind.
      for (const std::size_t w : std::set<std::size_t>(req.begin(), req.end())) {
        ++required[i];
        ++all[i];
        dependents[w].push_back({i, true});
      }
      const auto opt = edges_(i, true);
      for (const std::size_t w : std::set<std::size_t>(opt.begin(), opt.end())) {
        // A provider that is both needed and optional counts once, as required.
        if (reqSet.count(w)) continue;
        ++all[i];
        dependents[w].push_back({i, false});
      }
    }
    while (!waiting.empty()) {
      std::optional<std::size_t> pick;
      for (const std::size_t r : waiting) {
        if (all[byName_[r]] == 0) {
          pick = byName_[r];
          break;
        }
      }
      if (!pick) {
        // Every waiting module still waits on something, so an optional loop is broken by taking
        // the first whose required providers are all placed. If a may use b and b may use a, a
        // goes first.
        for (const std::size_t r : waiting) {
          if (required[byName_[r]] == 0) {
            pick = byName_[r];
            break;
          }
        }
      }
      if (!pick) break;  // cannot happen: cycles of needs were refused
      waiting.erase(rank[*pick]);
      result_.order.push_back(*pick);
      for (const auto& [d, isRequired] : dependents[*pick]) {
        // A dependent may already have been placed through the fallback, and its counters are no
        // longer read.
        if (!waiting.count(rank[d])) continue;
        --all[d];
        if (isRequired) --required[d];
      }
    }
    for (const std::size_t i : byName_) {
      // Undeclared modules are never live, so they follow all declared ones, in file-name order.
      if (modules_[i].declaration.state == State::Undeclared) result_.order.push_back(i);
    }
  }

  const std::vector<ModuleCandidate>& modules_;
  const RunningVersions& running_;
  std::vector<std::size_t> byName_;
  std::vector<bool> live_;
  std::vector<std::vector<std::string>> reasons_;
  std::map<std::string, std::size_t> providers_;
  Resolution result_;
};

}  // namespace

Resolution resolveModules(const std::vector<ModuleCandidate>& modules, const RunningVersions& running) {
  return Resolver(modules, running).run();
}

std::string describeCandidate(const ModuleCandidate& module) {
  const std::string file = platform::logSafeFileName(module.file);
  if (!module.declaration.declaration) return file;
  const Declaration& d = *module.declaration.declaration;
  return mg::format("{} {} ({})", d.id, d.version.text(), file);
}

}  // namespace mg::mod
