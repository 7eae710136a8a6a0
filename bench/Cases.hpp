#pragma once
#include <array>
#include <functional>
#include <string>
#include <vector>

namespace mg::bench {

struct HookCase {
  const char* id;
  const char* name;
};

inline constexpr std::array<HookCase, 3> kHookCases{{
    {"excluded", "java/lang/String"},
    {"long", "net/minecraft/world/level/levelgen/structure/templatesystem/StructureTemplateManager"},
    {"short", "a/b"},
}};

// Runs `body` `count` times with instruction counting on and files the count
// per run under `label` (counts nothing outside callgrind).
using InstructionProbe = std::function<void(const std::string& label, int count, const std::function<void()>& body)>;

// One row of the hot-path table: our figure, the peer's, and their ratio
// (our time over its time) against the target.
struct PathRow {
  std::string path;
  std::string ours;
  std::string peer;
  double ratio = 0;
  std::string target;
  bool met = false;
};

// The log paths by wall time with caller and worker threads placed on cores
// (see LogPaths.cpp). Leaves the calling thread on one core.
std::vector<PathRow> measureLogPaths();

void registerLogBenchmarks();
void registerHookBenchmarks();
void registerModHookBenchmarks();
void registerLoadBenchmarks();
void registerDeclarationBenchmarks();

void countHookInstructions(const InstructionProbe& probe);
void countLoadInstructions(const InstructionProbe& probe);

}  // namespace mg::bench
