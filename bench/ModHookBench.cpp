// The mods' class-file hook for a class nobody hooks, with hooks filed on a
// few dozen other classes: the path every class the JVM loads takes once a
// mod has asked for any hook.
#include <cstdint>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/Allocations.hpp"
#include "bench/Cases.hpp"
#include "transform/ModHooks.hpp"

namespace mg::bench {

namespace {

constexpr int kHookedClasses = 40;

std::int32_t leaveUnchanged(void*, const char*, const std::uint8_t*, std::size_t, void*, EmitBytesFn, ServiceError*) {
  return kHookUnchanged;
}

void fileHooks() {
  transform::addClassHookWithoutJvm("net/minecraft/client/Minecraft", &leaveUnchanged, nullptr);
  transform::addClassHookWithoutJvm("net/minecraft/client/main/Main", &leaveUnchanged, nullptr);
  for (int i = 2; i < kHookedClasses; ++i) {
    const std::string name = "net/minecraft/world/level/block/HookedBlock" + std::to_string(i);
    transform::addClassHookWithoutJvm(name.c_str(), &leaveUnchanged, nullptr);
  }
}

// Called through a pointer, as the JVM calls it.
using Hook = decltype(&transform::onClassFileLoad);
Hook volatile g_hook = &transform::onClassFileLoad;

void callHook(const char* name) {
  jint newLen = 0;
  unsigned char* newData = nullptr;
  // Null JVMTI and JNI: an unhooked class never reaches them.
  g_hook(nullptr, nullptr, nullptr, nullptr, name, nullptr, 0, nullptr, &newLen, &newData);
}

void runUnhooked(benchmark::State& state, const char* name) {
  const long before = allocationsOnThisThread();
  const char* volatile current = name;  // see runHook in HookBench.cpp
  for (auto _ : state) {
    callHook(current);
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocationsOnThisThread() - before), benchmark::Counter::kAvgIterations);
}

}  // namespace

void registerModHookBenchmarks() {
  fileHooks();
  for (const HookCase& c : kHookCases) {
    benchmark::RegisterBenchmark((std::string("modhook/") + c.id + "/ours").c_str(), runUnhooked, c.name);
  }
}

}  // namespace mg::bench
