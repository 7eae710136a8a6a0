// The log paths measured by wall time with the threads placed on cores: the
// caller on one core, the logger's worker thread on another (or on the same
// one where a row says so). Calls go in batches of kCallsPerBatch, below
// either queue's bound, and each batch is drained untimed before the next, so
// a figure is the cost of a call, not of a queue that is full. Ours and the
// peer alternate in every repetition; a figure is the median.
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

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
using Clock = std::chrono::steady_clock;

constexpr int kCallsPerBatch = 2000;
constexpr int kBatchesPerRep = 10;
constexpr int kReps = 15;
constexpr int kFileRecords = 200000;
constexpr int kFileReps = 5;
constexpr int kThreads = 4;
constexpr std::size_t kPeerDefaultQueue = 8192;

// The first two cores this process may run on (the same one twice if it
// has only one).
struct Cores {
  int caller = 0;
  int other = 0;
};

Cores cores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  Cores c;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return c;
  std::vector<int> allowed;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (CPU_ISSET(cpu, &set)) allowed.push_back(cpu);
  }
  if (allowed.empty()) return c;
  c.caller = allowed[0];
  c.other = allowed.size() > 1 ? allowed[1] : allowed[0];
  return c;
}

// tid 0: the calling thread.
void pin(pid_t tid, int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(tid, sizeof set, &set) != 0) std::perror("mg_bench: sched_setaffinity");
}

// What a logger's worker has handed its sink, and which thread it is, so the
// bench can place that thread.
struct Tally {
  std::atomic<std::uint64_t> written{0};
  std::atomic<pid_t> workerTid{0};
  std::uint64_t logged = 0;  // by the bench's callers, once they are done

  void count(std::uint64_t n) {
    workerTid.store(gettid(), std::memory_order_relaxed);
    written.fetch_add(n, std::memory_order_release);
  }
  void expect(std::uint64_t more) { logged += more; }
  void drain() const {
    while (written.load(std::memory_order_acquire) < logged) std::this_thread::yield();
  }
};

class OurTallySink : public mg::logging::LineSink {
 public:
  OurTallySink(Tally& tally, std::shared_ptr<mg::logging::LineSink> next) : tally_(tally), next_(std::move(next)) {}
  void writeLines(const mg::logging::Lines& lines, mg::logging::RunProgress& progress) override {
    if (next_) next_->writeLines(lines, progress);
    tally_.count(lines.size());
  }

 private:
  Tally& tally_;
  std::shared_ptr<mg::logging::LineSink> next_;
};

class PeerTallySink : public spdlog::sinks::base_sink<spdlog::details::null_mutex> {
 public:
  explicit PeerTallySink(Tally& tally) : tally_(tally) {}

 protected:
  void sink_it_(const spdlog::details::log_msg&) override { tally_.count(1); }
  void flush_() override {}

 private:
  Tally& tally_;
};

// One logger, ours or the peer's, with what the bench needs to drive it.
struct Side {
  virtual ~Side() = default;
  virtual void logOne(std::int64_t i) = 0;
  virtual void setSuppressed(bool suppressed) = 0;
  Tally tally;

  // Logs one record to learn the worker's thread, then places it.
  void placeWorker(int cpu) {
    logOne(-1);
    tally.expect(1);
    tally.drain();
    pin(tally.workerTid.load(std::memory_order_relaxed), cpu);
  }
};

struct Ours : Side {
  Ours(const std::string& name, std::shared_ptr<mg::logging::LineSink> file) {
    static auto* provider = new mg::logging::LoggerProvider;  // as the loader's: lives for good
    logger = provider->emplaceOrGet_(name, std::make_shared<OurTallySink>(tally, std::move(file)), Level::Info);
  }
  void logOne(std::int64_t i) override { logger->log(Level::Info, "record {} of batch {}", i, 42); }
  void setSuppressed(bool s) override { logger->setLevel(s ? Level::Warn : Level::Info); }
  std::shared_ptr<mg::logging::Logger> logger;
};

struct Peer : Side {
  Peer(const std::string& name, std::size_t queue, const std::filesystem::path& file) {
    pool = std::make_shared<spdlog::details::thread_pool>(queue, 1);
    std::vector<spdlog::sink_ptr> sinks;
    if (!file.empty()) sinks.push_back(std::make_shared<spdlog::sinks::basic_file_sink_st>(file.string()));
    sinks.push_back(std::make_shared<PeerTallySink>(tally));
    logger = std::make_shared<spdlog::async_logger>(name, sinks.begin(), sinks.end(), pool,
                                                    spdlog::async_overflow_policy::block);
    logger->set_pattern("%Y-%m-%d %H:%M:%S [%n] %l %v");
    logger->set_level(spdlog::level::info);
    logger->flush_on(spdlog::level::trace);  // a flush per line: ours hands each batch to the system
  }
  void logOne(std::int64_t i) override { logger->info("record {} of batch {}", i, 42); }
  void setSuppressed(bool s) override { logger->set_level(s ? spdlog::level::warn : spdlog::level::info); }
  std::shared_ptr<spdlog::details::thread_pool> pool;
  std::shared_ptr<spdlog::async_logger> logger;
};

struct Figure {
  double ns = 0;      // per call, or per record end to end
  double allocs = 0;  // on the calling threads, per call
};

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

// Median over interleaved repetitions of `measure(side)`.
template <typename Measure>
std::pair<Figure, Figure> compare(Side& ours, Side& peer, int reps, Measure measure) {
  std::vector<double> ns[2], allocs[2];
  for (int r = 0; r < reps; ++r) {
    for (int k = 0; k < 2; ++k) {
      const int which = (r + k) % 2;  // alternates who goes first
      const Figure f = measure(which == 0 ? ours : peer);
      ns[which].push_back(f.ns);
      allocs[which].push_back(f.allocs);
    }
  }
  return {Figure{median(ns[0]), median(allocs[0])}, Figure{median(ns[1]), median(allocs[1])}};
}

// Caller's wall time per call, batches drained untimed.
Figure perCall(Side& side, bool reachSink = true) {
  Clock::duration total{};
  long allocations = 0;
  for (int b = 0; b < kBatchesPerRep; ++b) {
    const long before = allocationsOnThisThread();
    const auto start = Clock::now();
    for (int i = 0; i < kCallsPerBatch; ++i) side.logOne(i);
    total += Clock::now() - start;
    allocations += allocationsOnThisThread() - before;
    if (reachSink) {
      side.tally.expect(kCallsPerBatch);
      side.tally.drain();
    }
  }
  const double calls = double(kBatchesPerRep) * kCallsPerBatch;
  return {std::chrono::duration<double, std::nano>(total).count() / calls, double(allocations) / calls};
}

// Wall time from the first call of a batch until the sink has the last record.
Figure endToEnd(Side& side, int records) {
  const auto start = Clock::now();
  for (int i = 0; i < records; ++i) side.logOne(i);
  side.tally.expect(static_cast<std::uint64_t>(records));
  side.tally.drain();
  return {std::chrono::duration<double, std::nano>(Clock::now() - start).count() / records, 0};
}

// kThreads callers on the caller's core; wall time of each batch (split
// among them) per call, from the first caller's start to the last one's end
// as the callers see them (the bench's own thread shares their core, so its
// clock would start late).
class Callers {
 public:
  explicit Callers(int cpu) : start_(kThreads + 1), done_(kThreads + 1) {
    for (int t = 0; t < kThreads; ++t) {
      threads_.emplace_back([this, cpu] {
        pin(0, cpu);
        for (;;) {
          start_.arrive_and_wait();
          Side* side = side_;
          if (side == nullptr) return;
          const long before = allocationsOnThisThread();
          const std::int64_t begin = now();
          for (int i = 0; i < kCallsPerBatch / kThreads; ++i) side->logOne(i);
          const std::int64_t end = now();
          allocations_.fetch_add(allocationsOnThisThread() - before, std::memory_order_relaxed);
          lower(firstStart_, begin);
          raise(lastEnd_, end);
          done_.arrive_and_wait();
        }
      });
    }
  }
  ~Callers() {
    side_ = nullptr;
    start_.arrive_and_wait();
    for (auto& t : threads_) t.join();
  }

  Figure measure(Side& side) {
    side_ = &side;
    allocations_ = 0;
    std::int64_t total = 0;
    for (int b = 0; b < kBatchesPerRep; ++b) {
      firstStart_ = INT64_MAX;
      lastEnd_ = 0;
      start_.arrive_and_wait();
      done_.arrive_and_wait();
      total += lastEnd_.load() - firstStart_.load();
      side.tally.expect(kCallsPerBatch);
      side.tally.drain();
    }
    const double calls = double(kBatchesPerRep) * kCallsPerBatch;
    return {double(total) / calls, double(allocations_.load()) / calls};
  }

 private:
  static std::int64_t now() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
  }
  static void lower(std::atomic<std::int64_t>& a, std::int64_t v) {
    std::int64_t seen = a.load();
    while (v < seen && !a.compare_exchange_weak(seen, v)) {
    }
  }
  static void raise(std::atomic<std::int64_t>& a, std::int64_t v) {
    std::int64_t seen = a.load();
    while (v > seen && !a.compare_exchange_weak(seen, v)) {
    }
  }

  std::barrier<> start_;
  std::barrier<> done_;
  Side* side_ = nullptr;  // handed over through the barriers
  std::atomic<long> allocations_{0};
  std::atomic<std::int64_t> firstStart_{0};
  std::atomic<std::int64_t> lastEnd_{0};
  std::vector<std::jthread> threads_;
};

std::string nsText(const Figure& f, bool withAllocs) {
  return withAllocs ? mg::format("{:.1f} ns, {:.2f} alloc", f.ns, f.allocs) : mg::format("{:.1f} ns", f.ns);
}

std::string rateText(const Figure& f) { return mg::format("{:.0f} k/s", 1e6 / f.ns); }

PathRow row(std::string path, const std::pair<Figure, Figure>& f, bool rate, bool withAllocs, std::string target,
            double limit, bool zeroAllocs) {
  PathRow r;
  r.path = std::move(path);
  r.ours = rate ? rateText(f.first) : nsText(f.first, withAllocs);
  r.peer = rate ? rateText(f.second) : nsText(f.second, withAllocs);
  r.ratio = f.first.ns / f.second.ns;
  r.target = std::move(target);
  r.met = r.ratio <= limit && (!zeroAllocs || f.first.allocs == 0);
  return r;
}

struct LogDir {
  LogDir() : path(std::filesystem::temp_directory_path() / mg::format("mg-bench-paths-{}", getpid())) {
    std::filesystem::create_directories(path);
  }
  ~LogDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path path;
};

}  // namespace

std::vector<PathRow> measureLogPaths() {
  const Cores c = cores();
  const LogDir dir;
  pin(0, c.caller);

  Ours oursNull("paths-null", nullptr);
  Peer peerNull("paths-null", kPeerDefaultQueue, {});
  Ours oursFile("paths-file", std::make_shared<mg::logging::FileSink>((dir.path / "ours").string(), 0));
  Peer peerFileAll("paths-file-all", kFileRecords + kPeerDefaultQueue, dir.path / "peer-all.log");
  Peer peerFileDefault("paths-file-default", kPeerDefaultQueue, dir.path / "peer-default.log");
  for (Side* s : {static_cast<Side*>(&oursNull), static_cast<Side*>(&peerNull), static_cast<Side*>(&oursFile),
                  static_cast<Side*>(&peerFileAll), static_cast<Side*>(&peerFileDefault)}) {
    s->placeWorker(c.other);
  }

  std::vector<PathRow> rows;
  oursNull.setSuppressed(true);
  peerNull.setSuppressed(true);
  const auto suppressed = compare(oursNull, peerNull, kReps, [](Side& s) { return perCall(s, false); });
  rows.push_back(row("suppressed call", suppressed, false, true, "keep (< 0.5x), 0 alloc", 0.5, true));
  oursNull.setSuppressed(false);
  peerNull.setSuppressed(false);

  const auto callerOnly = [](Side& s) { return perCall(s); };
  rows.push_back(row("passing call, 1 thread, worker on another core", compare(oursNull, peerNull, kReps, callerOnly),
                     false, true, "<= 0.8x, 0 alloc", 0.8, true));

  oursNull.placeWorker(c.caller);
  peerNull.placeWorker(c.caller);
  rows.push_back(row("passing call, worker on the caller's core", compare(oursNull, peerNull, kReps, callerOnly), false,
                     true, "<= 0.8x", 0.8, false));
  oursNull.placeWorker(c.other);
  peerNull.placeWorker(c.other);

  {
    Callers callers(c.caller);
    rows.push_back(row("passing call, 4 threads on one core, wall per call",
                       compare(oursNull, peerNull, kReps, [&](Side& s) { return callers.measure(s); }), false, true,
                       "<= 0.8x", 0.8, false));
  }

  rows.push_back(row("null sink, first call to last record written",
                     compare(oursNull, peerNull, kReps, [](Side& s) { return endToEnd(s, kCallsPerBatch); }), true,
                     false, "<= 0.8x", 0.8, false));
  rows.push_back(row("file sink, flush per line, 200 k records, peer's queue holds them all",
                     compare(oursFile, peerFileAll, kFileReps, [](Side& s) { return endToEnd(s, kFileRecords); }), true,
                     false, "<= 0.5x", 0.5, false));
  rows.push_back(row("file sink, same, peer's default queue (its caller blocks)",
                     compare(oursFile, peerFileDefault, kFileReps, [](Side& s) { return endToEnd(s, kFileRecords); }),
                     true, false, "<= 0.5x", 0.5, false));
  return rows;
}

}  // namespace mg::bench
