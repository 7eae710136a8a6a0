#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "mod/ModuleDeclaration.hpp"

namespace mg::mod {

// A module file found in mods/, with what it declares.
struct ModuleCandidate {
  std::string file;  // its file name: orders ties and names it in messages
  ModuleDeclaration declaration;
};

// The versions of what modules run in, as given: the game's --version, the
// JVM's java.version, the loader's own. Unknown when absent.
struct RunningVersions {
  std::optional<std::string> game;
  std::optional<std::string> java;
  std::optional<std::string> marrowgate;
};

// Which modules open, in which order, and why the others do not.
struct Resolution {
  struct Refusal {
    std::size_t module;
    std::vector<std::string> reasons;  // "needs doorlib ^2.1, found 1.0.0", ...
  };
  struct Duplicate {
    std::size_t kept;
    std::size_t dropped;
  };
  struct Unchecked {
    std::size_t module;
    std::string need;  // "needs game >=1.20": nothing told the version
  };
  std::vector<std::size_t> order;  // the modules to open, needs first
  std::vector<Refusal> refused;    // in byte-wise order of the file names
  std::vector<Duplicate> duplicates;
  std::vector<Unchecked> unchecked;
};

// Resolves the needs of every declared module. A module whose declaration is
// invalid, whose needs are missing or outside their range, which breaks a
// module present, or which sits in a cycle of needs is refused, and so is
// every module that needs a refused one. Of two modules with one id the
// higher version stays (the first by file name on a tie). The rest opens in
// dependency order: needs and present optional needs first, ties byte-wise
// by file name; undeclared modules after them, byte-wise. A need on a version
// nobody told (a server passes no --version) is not checked: `unchecked`.
Resolution resolveModules(const std::vector<ModuleCandidate>& modules, const RunningVersions& running);

// "<id> <version> (<file>)", or the file alone for an undeclared module.
std::string describeCandidate(const ModuleCandidate& module);

}  // namespace mg::mod
