#pragma once
#include <filesystem>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "marrowgate/logging/Level.hpp"
#include "mod/Resolution.hpp"

namespace mg::mod {

// Which module files the start call opens, in which order, and what the
// player is told about the others: read from every module's declaration
// before any module is opened.
struct LoadPlan {
  struct Module {
    std::string fileName;
    std::filesystem::path path;
  };
  std::vector<Module> order;
  // One line per module not opened and per duplicate, then the sum-up.
  std::vector<std::pair<logging::Level, std::string>> messages;
};

LoadPlan planModuleLoad(const std::unordered_map<std::string, std::filesystem::path>& modules,
                        const RunningVersions& running);

// The modules in byte-wise order of their file names, with their declarations.
std::vector<ModuleCandidate> readCandidates(const std::vector<std::pair<std::string, std::filesystem::path>>& files);

}  // namespace mg::mod
