// Our logger against the peer's asynchronous logger: both format on the
// caller and write on one background thread, in order, through the same kind
// of sink.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <unistd.h>

#include <benchmark/benchmark.h>
#include <spdlog/async.h>
#include <spdlog/async_logger.h>
#include <spdlog/details/null_mutex.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/basic_file_sink.h>

#include "bench/Allocations.hpp"
#include "bench/Cases.hpp"
#include "logging/LineSink.hpp"
#include "logging/FileSink.hpp"
#include "logging/LoggerProvider.hpp"
#include "marrowgate/format.hpp"
#include "marrowgate/logging/Logger.hpp"

namespace mg::bench {

namespace {

using mg::logging::Level;

// Records per iteration of the end-to-end benchmarks.
constexpr std::int64_t kBatch = 10000;
// Log calls per thread of the caller-side benchmarks; fixed so that a queue
// without a bound cannot grow without limit while the bench runs.
constexpr std::int64_t kCalls = 200000;
constexpr std::size_t kPeerQueue = 8192;  // the peer's default

struct Counter {
  std::atomic<std::uint64_t> written{0};
  std::uint64_t expected = 0;  // touched by the benchmark's first thread only

  void expect(std::uint64_t more) { expected += more; }
  // Until the sink has seen every record logged so far; keeps one benchmark's
  // backlog out of the next one's figure.
  void waitForAll() const {
    while (written.load(std::memory_order_acquire) < expected) std::this_thread::yield();
  }
};

class OurCountingSink : public mg::logging::LineSink {
 public:
  OurCountingSink(Counter& counter, std::shared_ptr<mg::logging::LineSink> next)
      : counter_(counter), next_(std::move(next)) {}
  void writeLines(const mg::logging::Lines& lines, mg::logging::RunProgress& progress) override {
    if (next_) next_->writeLines(lines, progress);
    counter_.written.fetch_add(lines.size(), std::memory_order_release);
  }

 private:
  Counter& counter_;
  std::shared_ptr<mg::logging::LineSink> next_;
};

class PeerCountingSink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit PeerCountingSink(Counter& counter) : counter_(counter) {}

 protected:
  void sink_it_(const spdlog::details::log_msg&) override { counter_.written.fetch_add(1, std::memory_order_release); }
  void flush_() override {}

 private:
  Counter& counter_;
};

// Holds the log files of the run; removed at exit.
struct BenchDir {
  BenchDir() : path(std::filesystem::temp_directory_path() / mg::format("mg-bench-logs-{}", getpid())) {
    std::filesystem::create_directories(path);
  }
  ~BenchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

const std::filesystem::path& benchDir() {
  static const BenchDir dir;
  return dir.path;
}

// One logger of ours and one of the peer's per sink kind, alive for the run.
struct Pair {
  Counter oursCounter;
  Counter peerCounter;
  std::shared_ptr<mg::logging::Logger> ours;
  std::shared_ptr<spdlog::details::thread_pool> peerPool;
  std::shared_ptr<spdlog::async_logger> peer;
};

enum class Kind { Null, File };

Pair& pair(Kind kind) {
  static mg::logging::LoggerProvider provider;
  static auto make = [](Kind k) {
    auto p = std::make_unique<Pair>();
    const bool file = k == Kind::File;
    const std::string name = file ? "bench-file" : "bench-null";

    std::shared_ptr<mg::logging::LineSink> ourFile;
    if (file) ourFile = std::make_shared<mg::logging::FileSink>((benchDir() / "ours").string(), 0);
    p->ours = provider.emplaceOrGet_(name, std::make_shared<OurCountingSink>(p->oursCounter, ourFile), Level::Info);

    // For the file the peer's queue holds a whole batch, so its caller never
    // blocks: ours does not either.
    p->peerPool = std::make_shared<spdlog::details::thread_pool>(file ? kBatch * 2 : kPeerQueue, 1);
    std::vector<spdlog::sink_ptr> sinks;
    if (file) {
      sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_st>((benchDir() / "peer.log").string()));
    }
    sinks.push_back(std::make_shared<PeerCountingSink>(p->peerCounter));
    p->peer = std::make_shared<spdlog::async_logger>(name, sinks.begin(), sinks.end(), p->peerPool,
                                                     spdlog::async_overflow_policy::block);
    p->peer->set_pattern("%Y-%m-%d %H:%M:%S [%n] %l %v");
    p->peer->set_level(spdlog::level::info);
    p->peer->flush_on(spdlog::level::trace);  // a flush per line, as ours
    return p;
  };
  static std::unique_ptr<Pair> pairs[2] = {make(Kind::Null), make(Kind::File)};
  return *pairs[kind == Kind::File ? 1 : 0];
}

template <bool Ours>
void logOne(Pair& p, std::int64_t i) {
  if constexpr (Ours) {
    p.ours->log(Level::Info, "record {} of batch {}", i, 42);
  } else {
    p.peer->info("record {} of batch {}", i, 42);
  }
}

template <bool Ours>
Counter& counterOf(Pair& p) {
  return Ours ? p.oursCounter : p.peerCounter;
}

template <bool Ours>
void suppressed(benchmark::State& state) {
  Pair& p = pair(Kind::Null);
  p.ours->setLevel(Level::Warn);
  p.peer->set_level(spdlog::level::warn);
  const long before = allocationsOnThisThread();
  std::int64_t i = 0;
  for (auto _ : state) logOne<Ours>(p, i++);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocationsOnThisThread() - before), benchmark::Counter::kAvgIterations);
  p.ours->setLevel(Level::Info);
  p.peer->set_level(spdlog::level::info);
}

// Caller side: the time a log call keeps the calling thread.
template <bool Ours>
void passing(benchmark::State& state) {
  Pair& p = pair(Kind::Null);
  const long before = allocationsOnThisThread();
  std::int64_t i = 0;
  for (auto _ : state) logOne<Ours>(p, i++);
  state.counters["allocs"] =
      benchmark::Counter(static_cast<double>(allocationsOnThisThread() - before), benchmark::Counter::kAvgIterations);
  if (state.thread_index() == 0) {
    Counter& c = counterOf<Ours>(p);
    c.expect(static_cast<std::uint64_t>(state.iterations() * state.threads()));
    c.waitForAll();
  }
}

// End to end: from the first call until the sink has seen the last record.
template <bool Ours>
void throughput(benchmark::State& state, Kind kind) {
  Pair& p = pair(kind);
  Counter& c = counterOf<Ours>(p);
  for (auto _ : state) {
    for (std::int64_t i = 0; i < kBatch; ++i) logOne<Ours>(p, i);
    c.expect(kBatch);
    c.waitForAll();
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

void registerLogBenchmarks() {
  benchmark::RegisterBenchmark("log/suppressed/ours", suppressed<true>);
  benchmark::RegisterBenchmark("log/suppressed/peer", suppressed<false>);
  benchmark::RegisterBenchmark("log/pass/ours", passing<true>)->Iterations(kCalls);
  benchmark::RegisterBenchmark("log/pass/peer", passing<false>)->Iterations(kCalls);
  benchmark::RegisterBenchmark("log/pass4/ours", passing<true>)->Iterations(kCalls / 4)->Threads(4)->UseRealTime();
  benchmark::RegisterBenchmark("log/pass4/peer", passing<false>)->Iterations(kCalls / 4)->Threads(4)->UseRealTime();
  benchmark::RegisterBenchmark("log/null/ours", throughput<true>, Kind::Null)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("log/null/peer", throughput<false>, Kind::Null)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("log/file/ours", throughput<true>, Kind::File)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("log/file/peer", throughput<false>, Kind::File)
      ->UseRealTime()
      ->Unit(benchmark::kMillisecond);
}

}  // namespace mg::bench
