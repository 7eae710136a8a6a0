/*
 * Drives resolveModules with modules described in a short text form. It maps the result's indexes
 * back to file names and compares load order, refusals with their reasons, and dropped duplicate
 * ids. Each case lists the modules, the expected opening order, refusals and duplicates, and the
 * game, java and loader versions that needs are checked against. A second test leaves the game and
 * java versions unset and checks that those needs are reported as unchecked while the module still
 * loads.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mod/Resolution.hpp"

namespace {

using mg::mod::ModuleCandidate;
using mg::mod::ModuleDeclaration;
using mg::mod::resolveModules;
using mg::mod::RunningVersions;
using ::testing::ElementsAreArray;

// A module file: "<file>" alone is undeclared, "<file>: <id> <version>" is
// declared, with needs, optional needs and breaks after it ("; needs b ^1",
// "; optional c *", "; breaks d <2"); "<file>: !" does not parse.
ModuleCandidate module(const std::string& described) {
  // For 'a.mgmod: doors 1.0.0; needs corelib ^1.0' the file is 'a.mgmod' and rest is 'doors 1.0.0;
  // needs corelib ^1.0'. The loop below appends 'needs corelib ^1.0' as its own line after the id
  // and version lines.
  const std::size_t colon = described.find(':');
  ModuleCandidate m{described.substr(0, colon), {}};
  // No colon means an undeclared module, left with an empty declaration.
  if (colon == std::string::npos) return m;
  // Skips the colon and the space after it.
  std::string rest = described.substr(colon + 2);
  if (rest == "!") {
    m.declaration = {ModuleDeclaration::State::Invalid, std::nullopt, "declaration at offset 7: bad"};
    return m;
  }
  std::string text = "marrowgate-declaration 1\n";
  std::size_t semi = rest.find("; ");
  const std::string head = rest.substr(0, semi);
  text += "id " + head.substr(0, head.find(' ')) + "\nversion " + head.substr(head.find(' ') + 1) + "\n";
  while (semi != std::string::npos) {
    const std::size_t next = rest.find("; ", semi + 2);
    // Each clause runs to the next '; ' or to the end of the text.
    text += rest.substr(semi + 2, next == std::string::npos ? std::string::npos : next - semi - 2) + "\n";
    semi = next;
  }
  auto parsed = mg::mod::parseDeclaration(text);
  // A description that fails to parse flags the test but still yields a Declared candidate with no
  // declaration.
  EXPECT_TRUE(parsed.declaration) << described << ": " << parsed.error;
  m.declaration = {ModuleDeclaration::State::Declared, std::move(parsed.declaration), {}};
  return m;
}

struct Case {
  const char* what;
  std::vector<std::string> modules;
  std::vector<std::string> order;            // file names, in the order they open
  std::vector<std::string> refused;          // "<file>: <reason>; <reason>"
  std::vector<std::string> duplicates = {};  // "<kept> over <dropped>"
  // Game, java and loader versions, in that order.
  RunningVersions running = {"1.21.4", "17.0.15", "0.3.0"};
};

TEST(Resolution, DecidesWhatOpensInWhichOrderAndWhy) {
  // In the first row, c and m need nothing and open in file-name order, and a opens once m has
  // supplied corelib. The undeclared b and z come last, also by name.
  const Case cases[] = {
      {"a module opens once its needs have; of those free to open, the first file name; undeclared last",
       {"z.mgmod", "a.mgmod: doors 1.0.0; needs corelib ^1.0", "m.mgmod: corelib 1.2.0", "b.mgmod",
        "c.mgmod: other 2.0.0"},
       {"c.mgmod", "m.mgmod", "a.mgmod", "b.mgmod", "z.mgmod"},
       {}},
      {"missing",
       {"a.mgmod: doors 1.0.0; needs corelib ^1.0", "b.mgmod: other 1.0.0"},
       {"b.mgmod"},
       {"a.mgmod: needs corelib ^1.0, not found"}},
      {"too old, and every module that needs it transitively",
       {"a.mgmod: doors 1.0.0; needs corelib >=1.2.0 <2.0.0", "b.mgmod: corelib 1.1.0",
        "c.mgmod: windows 1.0.0; needs doors *", "d.mgmod: sounds 1.0.0; optional doors *"},
       {"b.mgmod", "d.mgmod"},
       {"a.mgmod: needs corelib >=1.2.0 <2.0.0, found 1.1.0",
        "c.mgmod: needs doors *, found 1.0.0, which is not loaded"}},
      {"breaks",
       {"a.mgmod: doors 1.0.0; breaks olddoors <2", "b.mgmod: olddoors 1.5.0",
        "c.mgmod: sounds 1.0.0; breaks olddoors >=2"},
       {"b.mgmod", "c.mgmod"},
       {"a.mgmod: breaks olddoors <2, found 1.5.0"}},
      {"duplicate ids: the higher version, the first file on a tie",
       {"a.mgmod: corelib 1.0.0", "b.mgmod: corelib 1.3.0", "c.mgmod: corelib 1.3.0",
        "d.mgmod: doors 1.0.0; needs corelib ^1.3"},
       {"b.mgmod", "d.mgmod"},
       {},
       {"b.mgmod over a.mgmod", "b.mgmod over c.mgmod"}},
      {"optional needs open first when present and do not refuse when absent",
       {"a.mgmod: doors 1.0.0; optional sounds ^1.0; optional music *", "b.mgmod: sounds 1.2.0"},
       {"b.mgmod", "a.mgmod"},
       {}},
      {"an optional need present outside its range refuses",
       {"a.mgmod: doors 1.0.0; optional sounds ^2.0", "b.mgmod: sounds 1.2.0"},
       {"b.mgmod"},
       {"a.mgmod: may use sounds ^2.0, found 1.2.0"}},
      {"optional needs in a circle are let go of, needs are kept",
       {"a.mgmod: doors 1.0.0; optional sounds *", "b.mgmod: sounds 1.0.0; optional doors *; needs corelib *",
        "c.mgmod: corelib 1.0.0; optional doors *"},
       {"a.mgmod", "c.mgmod", "b.mgmod"},
       {}},
      {"cycles, and what needs them",
       {"a.mgmod: alpha 1.0.0; needs beta *", "b.mgmod: beta 1.0.0; needs gamma *",
        "c.mgmod: gamma 1.0.0; needs alpha *", "d.mgmod: self 1.0.0; needs self *", "e.mgmod: user 1.0.0; needs beta *",
        "f.mgmod: free 1.0.0"},
       {"f.mgmod"},
       {"a.mgmod: is in a cycle of needs: alpha -> beta -> gamma -> alpha",
        "b.mgmod: is in a cycle of needs: beta -> gamma -> alpha -> beta",
        "c.mgmod: is in a cycle of needs: gamma -> alpha -> beta -> gamma",
        "d.mgmod: is in a cycle of needs: self -> self", "e.mgmod: needs beta *, found 1.0.0, which is not loaded"}},
      {"a declaration that does not parse",
       {"a.mgmod: !", "b.mgmod: doors 1.0.0; needs broken *"},
       {},
       {"a.mgmod: declaration at offset 7: bad", "b.mgmod: needs broken *, not found"}},
      {"the game, the JVM and the loader",
       {"a.mgmod: a 1.0.0; needs game >=1.21 <1.22; needs java >=17; needs marrowgate ^0.3",
        "b.mgmod: b 1.0.0; needs game >=1.22", "c.mgmod: c 1.0.0; needs java >=21",
        "d.mgmod: d 1.0.0; needs marrowgate >=0.4", "e.mgmod: e 1.0.0; breaks game 1.21.x",
        "f.mgmod: f 1.0.0; needs a *; needs b *; needs c *; needs d *; needs e *"},
       {"a.mgmod"},
       {"b.mgmod: needs game >=1.22, found 1.21.4", "c.mgmod: needs java >=21, found 17.0.15",
        "d.mgmod: needs marrowgate >=0.4, found 0.3.0", "e.mgmod: breaks game 1.21.x, found 1.21.4",
        "f.mgmod: needs b *, found 1.0.0, which is not loaded; needs c *, found 1.0.0, which is not loaded; "
        "needs d *, found 1.0.0, which is not loaded; needs e *, found 1.0.0, which is not loaded"}},
      {"a snapshot of the game matches only an exact need",
       {"a.mgmod: a 1.0.0; needs game =24w14a", "b.mgmod: b 1.0.0; needs game >=1.20"},
       {"a.mgmod"},
       {"b.mgmod: needs game >=1.20, found 24w14a, which no range but =24w14a matches"},
       {},
       {"24w14a", "17", "0.3.0"}},
  };
  for (const Case& c : cases) {
    std::vector<ModuleCandidate> modules;
    for (const auto& described : c.modules) modules.push_back(module(described));
    // In the cycle row each member is refused with the cycle traced from itself. e only needs
    // beta, yet is refused because beta is not loaded.
    const auto result = resolveModules(modules, c.running);
    std::vector<std::string> order, refused, duplicates;
    // result.order and the refusals hold indexes into modules, mapped back to file names here.
    for (const auto i : result.order) order.push_back(modules[i].file);
    for (const auto& r : result.refused) {
      std::string line = modules[r.module].file + ": ";
      // Several reasons for one module are joined with '; ', as the f row of the game, JVM and
      // loader case shows.
      for (std::size_t k = 0; k < r.reasons.size(); ++k) line += (k ? "; " : "") + r.reasons[k];
      refused.push_back(line);
    }
    // Each duplicate names the kept module and the dropped one. Of three corelibs, b's 1.3.0 beats
    // a's 1.0.0 and wins the tie with c by coming first.
    for (const auto& d : result.duplicates)
      duplicates.push_back(modules[d.kept].file + " over " + modules[d.dropped].file);
    EXPECT_THAT(order, ElementsAreArray(c.order)) << c.what;
    EXPECT_THAT(refused, ElementsAreArray(c.refused)) << c.what;
    EXPECT_THAT(duplicates, ElementsAreArray(c.duplicates)) << c.what;
  }
}

TEST(Resolution, NeedsOnVersionsNobodyToldAreLeftUnchecked) {
  const std::vector<ModuleCandidate> modules{module("a.mgmod: a 1.0.0; needs game >=1.20; needs java >=17")};
  // With game and java unknown the module still opens, and each need that could not be checked is
  // listed in declaration order.
  const auto result = resolveModules(modules, {std::nullopt, std::nullopt, "0.3.0"});
  EXPECT_THAT(result.order, ElementsAreArray({0u}));
  ASSERT_EQ(result.unchecked.size(), 2u);
  EXPECT_EQ(result.unchecked[0].need, "needs game >=1.20");
  EXPECT_EQ(result.unchecked[1].need, "needs java >=17");
}

}  // namespace
