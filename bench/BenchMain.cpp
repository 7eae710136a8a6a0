// Runs every benchmark with interleaved repetitions and prints one table:
// our median, the peer's median and their ratio for each hot path.
//
//   mg_bench                      wall time (Google Benchmark flags apply)
//   mg_bench --mg_paths           only the log paths by wall time with the
//                                 threads placed on cores
//   mg_bench --mg_instructions    instruction counts of the hook and module
//                                 loading, for a run under callgrind
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <valgrind/callgrind.h>

#include "bench/Cases.hpp"

namespace {

struct Median {
  double time = 0;     // wall ns per iteration
  double cpuTime = 0;  // ns of the benchmark thread's CPU per iteration
  std::map<std::string, double> counters;
};

// Keeps the median of every benchmark while the console shows the runs.
class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median") continue;
      Median m;
      m.time = run.GetAdjustedRealTime() * toNs(run.time_unit);
      m.cpuTime = run.GetAdjustedCPUTime() * toNs(run.time_unit);
      for (const auto& [name, counter] : run.counters) m.counters[name] = counter.value;
      medians[run.run_name.function_name] = m;
    }
  }
  std::map<std::string, Median> medians;

 private:
  static double toNs(benchmark::TimeUnit unit) {
    switch (unit) {
      case benchmark::kSecond: return 1e9;
      case benchmark::kMillisecond: return 1e6;
      case benchmark::kMicrosecond: return 1e3;
      default: return 1;
    }
  }
};

struct Row {
  const char* path;
  const char* id;                            // benchmark name without "/ours" or "/peer"
  enum Measure { Cpu, Wall, Rate } measure;  // Rate: records per second, end to end
  const char* target;
  double limit;      // ratio bound of the target; 0 for a bound in ns
  double maxNs = 0;  // with limit 0: ns per call it stays within, allocating nothing
};

// Single-threaded paths are compared by the calling thread's CPU time, which
// other load on the machine disturbs far less than wall time.
const Row kRows[] = {
    {"suppressed log call (cpu)", "log/suppressed", Row::Cpu, "keep < 3 ns, 0 alloc", 0, 3.0},
    {"passing log call, caller side, 1 thread (cpu)", "log/pass", Row::Cpu, "<= 1.0x", 1.0},
    {"passing log call, 4 threads, wall per call", "log/pass4", Row::Wall, "<= 1.0x", 1.0},
    {"null sink, records/s end to end", "log/null", Row::Rate, ">= 1.0x", 1.0},
    {"file sink, flush per line, records/s", "log/file", Row::Rate, ">= 1.0x", 1.0},
    {"hook, excluded class java/lang/String (cpu)", "hook/excluded", Row::Cpu, "<= 1.5x, 0 alloc", 1.5},
    {"hook, long non-target name (cpu)", "hook/long", Row::Cpu, "<= 1.5x, 0 alloc", 1.5},
    {"hook, short non-target name a/b (cpu)", "hook/short", Row::Cpu, "<= 1.5x", 1.5},
    {"loadModule vs dlopen + 2 dlsym, per module (cpu)", "load/module", Row::Cpu, "<= 1.05x", 1.05},
    // The peer is the loader's own next step: dlopen of the same modules.
    {"declarations of 1,000 modules read and resolved vs their dlopen (cpu)", "declarations/1000", Row::Cpu, "<= 0.05x",
     0.05},
    // No peer: hooks filed on 40 other classes, the mods' hook asked about one
    // none of them names.
    {"mods' class hook, unhooked java/lang/String (cpu)", "modhook/excluded", Row::Cpu, "<= 20 ns, 0 alloc", 0, 20},
    {"mods' class hook, unhooked long name (cpu)", "modhook/long", Row::Cpu, "<= 20 ns, 0 alloc", 0, 20},
    {"mods' class hook, unhooked a/b (cpu)", "modhook/short", Row::Cpu, "<= 20 ns, 0 alloc", 0, 20},
};

double valueOf(const Median& m, Row::Measure measure) {
  switch (measure) {
    case Row::Cpu: return m.cpuTime;
    case Row::Wall: return m.time;
    case Row::Rate: return m.counters.at("items_per_second");
  }
  return 0;
}

std::string figure(const Median& m, Row::Measure measure, bool perModule, bool inMs = false) {
  char text[64];
  const double v = valueOf(m, measure);
  if (measure == Row::Rate) {
    std::snprintf(text, sizeof text, "%.2f M/s", v / 1e6);
  } else if (inMs) {
    std::snprintf(text, sizeof text, "%.2f ms", v / 1e6);
  } else if (perModule) {
    std::snprintf(text, sizeof text, "%.1f us", v / 1e3 / 100);
  } else {
    std::snprintf(text, sizeof text, "%.1f ns", v);
  }
  std::string s = text;
  if (auto it = m.counters.find("allocs"); it != m.counters.end()) {
    std::snprintf(text, sizeof text, ", %.2g alloc", it->second);
    s += text;
  }
  return s;
}

void printTable(const std::map<std::string, Median>& medians) {
  std::printf("\n| path | ours | peer | ours/peer | target | |\n|---|---|---|---|---|---|\n");
  for (const Row& row : kRows) {
    const auto ours = medians.find(std::string(row.id) + "/ours");
    const auto peer = medians.find(std::string(row.id) + "/peer");
    if (ours == medians.end() || (row.limit != 0 && peer == medians.end())) continue;
    const bool perModule = std::strncmp(row.id, "load/", 5) == 0;
    const bool inMs = std::strncmp(row.id, "declarations/", 13) == 0;
    const double value = valueOf(ours->second, row.measure);
    std::string peerFigure = "-";
    std::string ratioFigure = "-";
    if (peer != medians.end()) {
      peerFigure = figure(peer->second, row.measure, perModule, inMs);
      char text[32];
      std::snprintf(text, sizeof text, "%.2fx", value / valueOf(peer->second, row.measure));
      ratioFigure = text;
    }
    bool met;
    if (row.limit == 0) {
      met = value <= row.maxNs && ours->second.counters.at("allocs") == 0;
    } else {
      const double ratio = value / valueOf(peer->second, row.measure);
      met = row.measure == Row::Rate ? ratio >= row.limit : ratio <= row.limit;
    }
    std::printf("| %s | %s | %s | %s | %s | %s |\n", row.path,
                figure(ours->second, row.measure, perModule, inMs).c_str(), peerFigure.c_str(), ratioFigure.c_str(),
                row.target, met ? "met" : "MISSED");
  }
  std::fflush(stdout);
}

// The hook row of the wall-time table, from the Google Benchmark medians: the
// range of our ratio over the non-target cases.
void addHookRow(std::vector<mg::bench::PathRow>& rows, const std::map<std::string, Median>& medians) {
  double lowest = 0, highest = 0, allocs = 0;
  std::string ours, peer;
  for (const auto& c : mg::bench::kHookCases) {
    const std::string id = std::string("hook/") + c.id;
    const auto o = medians.find(id + "/ours");
    const auto p = medians.find(id + "/peer");
    if (o == medians.end() || p == medians.end()) return;
    const double ratio = o->second.cpuTime / p->second.cpuTime;
    lowest = lowest == 0 ? ratio : std::min(lowest, ratio);
    highest = std::max(highest, ratio);
    allocs = std::max(allocs, o->second.counters.at("allocs"));
    ours += (ours.empty() ? "" : " / ") + figure(o->second, Row::Cpu, false);
    peer += (peer.empty() ? "" : " / ") + figure(p->second, Row::Cpu, false);
  }
  mg::bench::PathRow r;
  r.path = "class-file hook, non-targets (cpu; excluded / long / short)";
  r.ours = ours;
  r.peer = peer;
  r.ratio = highest;
  r.target = "keep below the baseline, 0 alloc";
  r.met = highest < 1.0 && allocs == 0;
  char range[64];
  std::snprintf(range, sizeof range, "%.2fx-%.2fx", lowest, highest);
  r.ours += std::string(" (") + range + ")";
  rows.push_back(r);
}

void printPathTable(const std::vector<mg::bench::PathRow>& rows) {
  std::printf("\n| path (wall, threads placed) | ours | peer | ours/peer | target | |\n|---|---|---|---|---|---|\n");
  for (const auto& r : rows) {
    std::printf("| %s | %s | %s | %.2fx | %s | %s |\n", r.path.c_str(), r.ours.c_str(), r.peer.c_str(), r.ratio,
                r.target.c_str(), r.met ? "met" : "MISSED");
  }
  std::fflush(stdout);
}

void countInstructions() {
  const mg::bench::InstructionProbe probe = [](const std::string& label, int count, const std::function<void()>& body) {
    body();  // outside the count: first-call binding and cold caches
    CALLGRIND_TOGGLE_COLLECT;
    for (int i = 0; i < count; ++i) body();
    CALLGRIND_TOGGLE_COLLECT;
    const std::string tag = "mg " + label + " " + std::to_string(count);
    CALLGRIND_DUMP_STATS_AT(tag.c_str());
  };
  mg::bench::countHookInstructions(probe);
  mg::bench::countLoadInstructions(probe);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--mg_instructions") == 0) {
    if (RUNNING_ON_VALGRIND == 0) {
      std::fprintf(stderr,
                   "mg_bench: --mg_instructions counts only under valgrind --tool=callgrind "
                   "--collect-atstart=no\n");
      return 2;
    }
    countInstructions();
    return 0;
  }

  if (argc > 1 && std::strcmp(argv[1], "--mg_paths") == 0) {
    printPathTable(mg::bench::measureLogPaths());
    return 0;
  }

  // Defaults first so that flags on the command line override them.
  std::vector<char*> args{argv[0]};
  char reps[] = "--benchmark_repetitions=11";
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char aggregates[] = "--benchmark_report_aggregates_only=true";
  args.insert(args.end(), {reps, interleave, aggregates});
  args.insert(args.end(), argv + 1, argv + argc);
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;

  mg::bench::registerLogBenchmarks();
  mg::bench::registerHookBenchmarks();
  mg::bench::registerModHookBenchmarks();
  mg::bench::registerLoadBenchmarks();
  mg::bench::registerDeclarationBenchmarks();

  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  printTable(reporter.medians);
  std::vector<mg::bench::PathRow> rows = mg::bench::measureLogPaths();
  addHookRow(rows, reporter.medians);
  printPathTable(rows);
  benchmark::Shutdown();
  return 0;
}
