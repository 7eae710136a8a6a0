#pragma once
#include <array>
#include <functional>
#include <string>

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
using InstructionProbe =
    std::function<void(const std::string& label, int count, const std::function<void()>& body)>;

void registerLogBenchmarks();
void registerHookBenchmarks();
void registerModHookBenchmarks();
void registerLoadBenchmarks();

void countHookInstructions(const InstructionProbe& probe);
void countLoadInstructions(const InstructionProbe& probe);

}  // namespace mg::bench
