// loadModule against bare dlopen and the two dlsym calls that find a
// module's records. Every load opens a fresh copy of the module: the loader
// hands back the same handle for a file it already has open.
#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/Allocations.hpp"
#include "bench/Cases.hpp"
#include "marrowgate/format.hpp"
#include "marrowgate/mod/Context.hpp"
#include "mod/Loader.hpp"

namespace mg::bench {

namespace {

constexpr int kModules = 100;

class Copies {
 public:
  Copies() : dir_(std::filesystem::temp_directory_path() / mg::format("mg-bench-modules-{}", getpid())) {
    std::filesystem::create_directories(dir_);
  }
  ~Copies() {
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::vector<std::string> fresh(int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      const auto path = dir_ / mg::format("m{}.mgmod", next_++);
      std::filesystem::copy_file(MG_BENCH_MODULE, path);
      paths.push_back(path.string());
    }
    return paths;
  }

  // Removes the files; modules already opened stay mapped.
  void discard(const std::vector<std::string>& paths) {
    for (const auto& p : paths) std::filesystem::remove(p);
  }

 private:
  std::filesystem::path dir_;
  int next_ = 0;
};

Copies& copies() {
  static Copies c;
  return c;
}

const mg::mod::Context& context() {
  static const mg::mod::Context c{"/game", "/game/data", "/game/logs"};
  return c;
}

std::vector<void*> openBare(const std::vector<std::string>& paths) {
  std::vector<void*> handles;
  handles.reserve(paths.size());
  for (const auto& p : paths) {
    void* h = dlopen(p.c_str(), RTLD_NOW);
    if (h == nullptr) throw std::runtime_error(dlerror());
    benchmark::DoNotOptimize(dlsym(h, "__start_mgmods"));
    benchmark::DoNotOptimize(dlsym(h, "__stop_mgmods"));
    handles.push_back(h);
  }
  return handles;
}

void runLoad(benchmark::State& state, bool ours) {
  long allocations = 0;
  for (auto _ : state) {
    state.PauseTiming();
    const auto paths = copies().fresh(kModules);
    mg::mod::ModLoader loader;
    std::vector<void*> handles;
    state.ResumeTiming();

    const long before = allocationsOnThisThread();
    if (ours) {
      for (const auto& p : paths) loader.loadModule(p, context(), false);
    } else {
      handles = openBare(paths);
    }
    allocations += allocationsOnThisThread() - before;

    state.PauseTiming();
    // Closing keeps the process's module list short, so later loads are not
    // slowed by the earlier ones.
    loader.unloadAll();
    for (void* h : handles) dlclose(h);
    copies().discard(paths);
    state.ResumeTiming();
  }
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocations) / kModules, benchmark::Counter::kAvgIterations);
  state.SetItemsProcessed(state.iterations() * kModules);
}

}  // namespace

void registerLoadBenchmarks() {
  benchmark::RegisterBenchmark("load/module/ours", runLoad, true)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("load/module/peer", runLoad, false)->Unit(benchmark::kMicrosecond);
}

void countLoadInstructions(const InstructionProbe& probe) {
  for (bool ours : {true, false}) {
    // One more than counted: the probe's first, uncounted call takes one.
    const auto paths = copies().fresh(kModules + 1);
    mg::mod::ModLoader loader;
    std::vector<void*> handles;
    std::size_t next = 0;
    probe(ours ? "load/module/ours" : "load/module/peer", kModules, [&] {
      const std::vector<std::string> one{paths.at(next++)};
      if (ours) {
        loader.loadModule(one[0], context(), false);
      } else {
        const auto h = openBare(one);
        handles.insert(handles.end(), h.begin(), h.end());
      }
    });
    loader.unloadAll();
    for (void* h : handles) dlclose(h);
    copies().discard(paths);
  }
}

}  // namespace mg::bench
