// The class-file hook against the least work its rule needs: one pass over
// the excluded prefixes as views, then one exact match.
#include <array>
#include <string_view>

#include <benchmark/benchmark.h>

#include "bench/Allocations.hpp"
#include "bench/Cases.hpp"
#include "transform/class_transformer.hpp"

namespace mg::bench {

namespace {

constexpr std::array<std::string_view, 24> kPrefixes = {
    "java/",
    "javax/",
    "sun/",
    "jdk/",
    "com/sun/",
    "org/prismlauncher/",
    "org/gtm/",
    "com/google/",
    "org/apache/",
    "org/slf4j/",
    "org/lwjgl/",
    "org/objectweb/",
    "io/",
    "okhttp3/",
    "okio/",
    "kotlin/",
    "scala/",
    "org/json/",
    "com/mojang/",
    "org/spongepowered/",
    "org/reflections/",
    "oshi/",
    "net/minecrell/",
    "org/checkerframework/",
};
constexpr std::array<std::string_view, 3> kTargets = {
    "net/minecraft/client/Minecraft",
    "net/minecraft/client/main/Main",
    "net/minecraft/server/MinecraftServer",
};

bool g_baselineHit = false;

void JNICALL baselineHook(jvmtiEnv*, JNIEnv*, jclass, jobject, const char* name, jobject, jint, const unsigned char*,
                          jint*, unsigned char**) {
  if (name == nullptr) return;
  const std::string_view n(name);
  for (std::string_view p : kPrefixes) {
    if (n.starts_with(p)) return;
  }
  for (std::string_view t : kTargets) {
    if (n == t) {
      g_baselineHit = true;
      return;
    }
  }
}

// The JVM calls the hook through a pointer; so does the bench, which also
// keeps the compiler from folding the call into the loop.
using Hook = decltype(&baselineHook);
Hook volatile g_ours = &ClassTransformer::classFileLoadHook;
Hook volatile g_baseline = &baselineHook;

void callHook(Hook hook, const char* name) {
  jint newLen = 0;
  unsigned char* newData = nullptr;
  hook(nullptr, nullptr, nullptr, nullptr, name, nullptr, 0, nullptr, &newLen, &newData);
}

void runHook(benchmark::State& state, bool ours, const char* name) {
  const Hook hook = ours ? g_ours : g_baseline;
  const long before = allocationsOnThisThread();
  // Read through a volatile each time, so the compiler cannot treat the name
  // as known. (DoNotOptimize on the pointer handed the hook a garbage name
  // with GCC 12 at -O3.)
  const char* volatile current = name;
  for (auto _ : state) {
    callHook(hook, current);
    benchmark::ClobberMemory();
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocationsOnThisThread() - before), benchmark::Counter::kAvgIterations);
}

}  // namespace

void registerHookBenchmarks() {
  for (const HookCase& c : kHookCases) {
    benchmark::RegisterBenchmark((std::string("hook/") + c.id + "/ours").c_str(), runHook, true, c.name);
    benchmark::RegisterBenchmark((std::string("hook/") + c.id + "/peer").c_str(), runHook, false, c.name);
  }
}

void countHookInstructions(const InstructionProbe& probe) {
  for (const HookCase& c : kHookCases) {
    probe(std::string("hook/") + c.id + "/ours", 10000, [&] { callHook(g_ours, c.name); });
    probe(std::string("hook/") + c.id + "/peer", 10000, [&] { callHook(g_baseline, c.name); });
  }
}

}  // namespace mg::bench
