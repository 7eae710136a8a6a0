// Reading and resolving the declarations of 1,000 modules, as the start call
// does before it opens any (mod::planModuleLoad), against opening the same
// modules with dlopen. Each copy declares its own id and may use an earlier
// copy, so the resolution orders a tree of a thousand.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/Cases.hpp"
#include "marrowgate/format.hpp"
#include "mod/LoadPlan.hpp"

namespace mg::bench {

namespace {

constexpr int kDeclaredModules = 1000;

// Replaces the one occurrence of `from` in `bytes` with `to` (same length).
void patch(std::string& bytes, const std::string& from, const std::string& to) {
  const std::size_t at = bytes.find(from);
  if (at == std::string::npos || bytes.find(from, at + 1) != std::string::npos || from.size() != to.size()) {
    throw std::runtime_error("declaration bench: the module's placeholder " + from + " is not there once");
  }
  bytes.replace(at, from.size(), to);
}

// A thousand declared modules in a folder of their own, made once.
class DeclaredModules {
 public:
  DeclaredModules() : dir_(std::filesystem::temp_directory_path() / mg::format("mg-bench-declared-{}", getpid())) {
    std::filesystem::create_directories(dir_);
    std::ifstream in(MG_BENCH_DECLARED_MODULE, std::ios::binary);
    const std::string original((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (int i = 0; i < kDeclaredModules; ++i) {
      std::string bytes = original;
      patch(bytes, "id bench-id-0000\n", mg::format("id bench-id-{:04}\n", i));
      patch(bytes, "optional bench-id-9999 ", mg::format("optional bench-id-{:04} ", i == 0 ? 9999 : i / 2));
      const std::string name = mg::format("m{:04}.mgmod", i);
      std::ofstream(dir_ / name, std::ios::binary) << bytes;
      modules_.emplace(name, dir_ / name);
    }
  }
  ~DeclaredModules() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  const std::unordered_map<std::string, std::filesystem::path>& modules() const { return modules_; }

 private:
  std::filesystem::path dir_;
  std::unordered_map<std::string, std::filesystem::path> modules_;
};

const DeclaredModules& declaredModules() {
  static const DeclaredModules modules;
  return modules;
}

void runPlan(benchmark::State& state) {
  const auto& modules = declaredModules().modules();
  const mg::mod::RunningVersions running{"1.21.4", "21.0.5", "0.3.0"};
  for (auto _ : state) {
    const mg::mod::LoadPlan plan = mg::mod::planModuleLoad(modules, running);
    if (plan.order.size() != modules.size()) throw std::runtime_error("declaration bench: not every module would open");
    benchmark::DoNotOptimize(plan.order.data());
  }
}

// What the loader does with the same modules afterwards: open each. Closed
// outside the timing, so every round opens them afresh.
void runOpen(benchmark::State& state) {
  const auto& modules = declaredModules().modules();
  std::vector<void*> handles;
  handles.reserve(modules.size());
  for (auto _ : state) {
    for (const auto& [name, path] : modules) {
      void* h = dlopen(path.c_str(), RTLD_NOW);
      if (h == nullptr) throw std::runtime_error(dlerror());
      handles.push_back(h);
    }
    state.PauseTiming();
    for (void* h : handles) dlclose(h);
    handles.clear();
    state.ResumeTiming();
  }
}

}  // namespace

void registerDeclarationBenchmarks() {
  benchmark::RegisterBenchmark("declarations/1000/ours", runPlan)->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("declarations/1000/peer", runOpen)->Unit(benchmark::kMillisecond);
}

}  // namespace mg::bench
