#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "logging/AsyncWorker.hpp"
#include "logging/FileSink.hpp"
#include "logging/LogLine.hpp"
#include "marrowgate/format.hpp"
#include "tests/support/Subprocess.hpp"
#include "tests/logging/LoggingTestSupport.hpp"
#include "tests/support/TempDir.hpp"

namespace mg::logging {
namespace {

namespace fs = std::filesystem;
using test::message;
using test::RecordingSink;
using Item = AsyncWorker::Item;

std::size_t countOf(const std::string& haystack, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = haystack.find(needle); pos != std::string::npos; pos = haystack.find(needle, pos + 1)) ++n;
  return n;
}

// Holds the worker inside its first write until the test opens the gate.
class GateSink : public Sink {
 public:
  void write(const Message&) override {
    std::unique_lock lock(mutex_);
    entered_ = true;
    cv_.notify_all();
    cv_.wait(lock, [&] { return open_; });
  }
  void waitUntilEntered() {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return entered_; });
  }
  void open() {
    {
      std::lock_guard lock(mutex_);
      open_ = true;
    }
    cv_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool entered_ = false;
  bool open_ = false;
};

TEST(AsyncWorker, WritesInEnqueueOrderAcrossThreads) {
  auto journal = std::make_shared<test::Journal>();
  auto sinkA = std::make_shared<RecordingSink>(journal, "a");
  auto sinkB = std::make_shared<RecordingSink>(journal, "b");
  constexpr int kRounds = 200;
  std::vector<std::string> expected;
  for (int i = 0; i < kRounds; ++i) {
    expected.push_back(mg::format("a{}", i));
    expected.push_back(mg::format("b{}", i));
  }

  AsyncWorker worker;
  std::atomic<int> turn{0};  // even: thread a enqueues next, odd: thread b
  auto producer = [&](std::shared_ptr<Sink> sink, int parity) {
    for (int i = 0; i < kRounds; ++i) {
      while (turn.load() % 2 != parity) std::this_thread::yield();
      worker.enqueue(Item{sink, message(std::to_string(i))});
      turn.fetch_add(1);
    }
  };
  {
    std::jthread a(producer, sinkA, 0);
    std::jthread b(producer, sinkB, 1);
  }
  worker.stop();
  EXPECT_EQ(journal->entries(), expected);
}

TEST(AsyncWorker, StopWritesEveryQueuedRecordInOrder) {
  auto gate = std::make_shared<GateSink>();
  auto sink = std::make_shared<RecordingSink>();
  constexpr int kQueued = 1000;
  std::vector<std::string> expected;

  AsyncWorker worker;
  worker.enqueue(Item{gate, message("gate")});
  gate->waitUntilEntered();
  for (int i = 0; i < kQueued; ++i) {
    expected.push_back(std::to_string(i));
    worker.enqueue(Item{sink, message(expected.back())});
  }
  worker.requestStop();
  gate->open();
  worker.stop();
  EXPECT_EQ(sink->texts(), expected);
}

TEST(AsyncWorker, StopOnEmptyQueueEndsTheThreadAndLaterRecordsAreStillWritten) {
  auto sink = std::make_shared<RecordingSink>();
  AsyncWorker worker;
  worker.stop();  // returns: the waiting thread woke up and ended
  worker.stop();  // and a second stop is harmless
  worker.enqueue(Item{sink, message("after the stop")});
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"after the stop"});  // written on this thread
  EXPECT_TRUE(worker.flush(std::chrono::milliseconds(0)));
}

TEST(AsyncWorker, DropsItemWithoutSinkAndCarriesOn) {
  auto sink = std::make_shared<RecordingSink>();
  AsyncWorker worker;
  worker.enqueue(Item{nullptr, message("dropped")});
  worker.enqueue(Item{sink, message("kept")});
  worker.stop();
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"kept"});
}

TEST(AsyncWorker, RecordAfterStopIsWrittenOnCallersThread) {
  auto sink = std::make_shared<RecordingSink>();
  AsyncWorker worker;
  worker.stop();
  worker.enqueue(Item{sink, message("late")});
  const auto entries = sink->entries();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].message.text, "late");
  EXPECT_EQ(entries[0].thread, std::this_thread::get_id());
}

// A sink that throws on the worker thread neither ends the process nor stops
// the worker; each failing stretch of a sink is reported once on stderr.
TEST(AsyncWorker, ContainsFailingSinkAndReportsItOncePerFailure) {
  test::TempDir dir;
  const std::string base = (dir.path() / "logs" / "app").string();
  auto file = std::make_shared<FileSink>(base, 0);
  auto marker = std::make_shared<RecordingSink>();
  const TimePoint day1 = test::localTime(2025, 1, 31, 12, 0, 0);
  const TimePoint day2 = test::localTime(2025, 2, 1, 12, 0, 0);
  const std::string day1File = FileSink::filenameFor(base, "2025-01-31", 1);
  const std::string day2File = FileSink::filenameFor(base, "2025-02-01", 1);
  fs::create_directories(day1File);
  fs::create_directories(day2File);

  ::testing::internal::CaptureStderr();
  AsyncWorker worker;
  worker.enqueue(Item{file, message("lost 1", day1)});
  worker.enqueue(Item{file, message("lost 2", day1)});
  worker.enqueue(Item{marker, message("after failure")});
  ASSERT_TRUE(marker->waitFor(1));

  fs::remove(day1File);
  worker.enqueue(Item{file, message("written", day1)});
  worker.enqueue(Item{file, message("lost 3", day2)});
  worker.stop();
  const std::string err = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(countOf(err, "FileSink: cannot open '" + day1File + "'"), 1u) << err;
  EXPECT_EQ(countOf(err, "FileSink: cannot open '" + day2File + "'"), 1u) << err;
  EXPECT_EQ(countOf(err, "\n"), 2u) << err;
  EXPECT_EQ(test::readFile(day1File), formatLogLine(message("written", day1)));
}

TEST(AsyncWorker, RecordDuringStopWaitsForTheQueueThenIsWrittenOnItsOwnThread) {
  auto gate = std::make_shared<GateSink>();
  auto sink = std::make_shared<RecordingSink>();
  AsyncWorker worker;
  worker.enqueue(Item{gate, message("gate")});
  gate->waitUntilEntered();
  worker.enqueue(Item{sink, message("queued 1")});
  worker.enqueue(Item{sink, message("queued 2")});
  worker.requestStop();

  std::thread::id lateThread;
  std::jthread late([&] {
    lateThread = std::this_thread::get_id();
    worker.enqueue(Item{sink, message("late")});
  });
  gate->open();
  late.join();
  worker.stop();

  const auto entries = sink->entries();
  ASSERT_EQ(sink->texts(), (std::vector<std::string>{"queued 1", "queued 2", "late"}));
  EXPECT_EQ(entries[2].thread, lateThread);
  EXPECT_NE(entries[0].thread, lateThread);
}

// What waits in the queue is bounded by bytes: a caller whose record does not
// fit waits until the worker has taken the queue, a record larger than the
// bound is queued alone, and nothing is dropped or reordered.
TEST(AsyncWorker, FullQueueMakesCallersWaitForRoom) {
  struct Case {
    const char* what;
    std::size_t textBytes;
    std::size_t records;
  };
  const std::size_t shortCost = LogRecord::queuedBytesOf(12);
  const Case cases[] = {
      {"short lines", 12, AsyncWorker::kMaxQueuedBytes / shortCost + 100},
      {"64 KB lines", 64 * 1024, 300},
      {"lines larger than the bound", AsyncWorker::kMaxQueuedBytes + 1, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto gate = std::make_shared<GateSink>();
    auto sink = std::make_shared<RecordingSink>();
    AsyncWorker worker;
    worker.enqueue(Item{gate, message("gate")});
    gate->waitUntilEntered();

    std::atomic<std::size_t> accepted{0};
    std::jthread producer([&] {
      for (std::size_t i = 0; i < c.records; ++i) {
        std::string text = std::to_string(i);
        text.resize(c.textBytes, '.');
        worker.enqueue(Item{sink, message(std::move(text), test::localTime(2025, 1, 31, 14, 2, 7), Level::Info, "")});
        accepted.fetch_add(1);
      }
    });
    for (int i = 0; i < 20000 && !worker.callerWaitsForRoom(); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(worker.callerWaitsForRoom());
    const std::size_t cost = LogRecord::queuedBytesOf(c.textBytes);
    const std::size_t fit = AsyncWorker::kMaxQueuedBytes / cost;
    EXPECT_EQ(accepted.load(), fit > 0 ? fit : 1);

    gate->open();
    producer.join();
    worker.stop();
    const auto texts = sink->texts();
    ASSERT_EQ(texts.size(), c.records);
    for (std::size_t i = 0; i < c.records; ++i) ASSERT_TRUE(texts[i].starts_with(std::to_string(i) + ".")) << i;
  }
}

// A sink that logs through the worker it is written by: the worker must
// never wait for room in its own queue.
TEST(AsyncWorker, RecordsFromTheWorkerThreadNeverWaitForRoom) {
  static constexpr std::size_t kBeyondTheBound = AsyncWorker::kMaxQueuedBytes / LogRecord::queuedBytesOf(4) + 10;
  auto sink = std::make_shared<RecordingSink>();
  AsyncWorker worker;
  class Echo : public Sink {
   public:
    Echo(AsyncWorker& worker, std::shared_ptr<Sink> target) : worker_(worker), target_(std::move(target)) {}
    void write(const Message&) override {
      for (std::size_t i = 0; i < kBeyondTheBound; ++i) {
        worker_.enqueue(Item{target_, message("echo")});
      }
    }

   private:
    AsyncWorker& worker_;
    std::shared_ptr<Sink> target_;
  };
  worker.enqueue(Item{std::make_shared<Echo>(worker, sink), message("start")});
  ASSERT_TRUE(sink->waitFor(kBeyondTheBound));
  worker.stop();
}

TEST(AsyncWorker, FlushWaitsUntilEarlierRecordsAreWritten) {
  auto gate = std::make_shared<GateSink>();
  auto sink = std::make_shared<RecordingSink>();
  AsyncWorker worker;
  worker.enqueue(Item{gate, message("gate")});
  worker.enqueue(Item{sink, message("before flush")});
  gate->waitUntilEntered();
  EXPECT_FALSE(worker.flush(std::chrono::milliseconds(50)));

  gate->open();
  EXPECT_TRUE(worker.flush(std::chrono::seconds(20)));
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"before flush"});
  worker.stop();
  EXPECT_TRUE(worker.flush(std::chrono::milliseconds(0)));
}

// The process-wide worker is stopped at exit before objects created earlier;
// a record those objects log from their destructors must still reach its
// sink, written on the exiting thread. The logger provider outlives every
// library's static objects, so a thread may still look up a logger after them.
// A log file that cannot be opened is reported once, with the system's
// reason, on the worker's path and the exiting thread's alike.
TEST(AsyncWorker, RecordsAfterProcessWideWorkerStoppedAreWritten) {
  test::TempDir dir;
  const std::string base = (dir.path() / "logs" / "blocked").string();
  const auto today = std::chrono::system_clock::now();
  for (const auto day : {today, today + std::chrono::hours(24)}) {
    fs::create_directories(FileSink::filenameFor(base, FileSink::dateOf(day), 1));  // a folder: never opened
  }
  const auto result = test::runProcess({MG_EXIT_LOGGER_PATH, base}, dir.path(), dir.path(), std::chrono::seconds(60));

  ASSERT_FALSE(result.timedOut);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const auto fromMain = result.out.find("[exit] INFO logged from main\n");
  const auto fromDestructor = result.out.find("[exit] INFO logged from a destructor at exit\n");
  const auto fromProvider = result.out.find("[exit] INFO logged through the provider at the end\n");
  ASSERT_NE(fromMain, std::string::npos) << result.out;
  ASSERT_NE(fromDestructor, std::string::npos) << result.out;
  ASSERT_NE(fromProvider, std::string::npos) << result.out << result.err;
  EXPECT_LT(fromMain, fromDestructor);
  EXPECT_LT(fromDestructor, fromProvider);
  EXPECT_EQ(countOf(result.err, "FileSink: cannot open '"), 1u) << result.err;
  EXPECT_EQ(countOf(result.err, "\n"), 1u) << result.err;
}

// A module's static initialiser runs while the system loader's lock is held.
// When it logs more than the queue holds, it waits for the worker, whose first
// line comes at that moment: writing it must not need the same lock.
TEST(AsyncWorker, ModuleThatLogsMoreThanTheQueueHoldsWhileOpenedDoesNotHang) {
  test::TempDir dir;
  const std::string base = (dir.path() / "opened").string();
  const auto result = test::runProcess({MG_OPEN_MODULE_PATH, MG_LOGS_WHILE_OPENED_PATH, base}, dir.path(), dir.path(),
                                       std::chrono::seconds(60));
  ASSERT_FALSE(result.timedOut) << "opening the module hung";
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, "opened\n");
  std::string logged;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("opened_")) logged += test::readFile(entry.path().string());
  }
  EXPECT_EQ(countOf(logged, "\n"), 150000u);
  EXPECT_NE(logged.find("[opened] INFO record 149999\n"), std::string::npos);
}

// Threads that keep logging while the process exits neither hold the exit
// (the worker writes what was queued when it was stopped and ends) nor race
// with the worker's shutdown (checked under ThreadSanitizer).
TEST(AsyncWorker, ProcessExitsWhileThreadsKeepLogging) {
  test::TempDir dir;
  const std::string base = (dir.path() / "flood").string();
  const auto result =
      test::runProcess({MG_EXIT_WHILE_LOGGING_PATH, base}, dir.path(), dir.path(), std::chrono::seconds(120));
  ASSERT_FALSE(result.timedOut) << "the process did not exit while its threads were logging";
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string logged;
  for (const auto& entry : fs::directory_iterator(dir.path())) {
    if (entry.path().filename().string().starts_with("flood_")) logged += test::readFile(entry.path().string());
  }
  EXPECT_NE(logged.find("[flood] INFO main returns\n"), std::string::npos);
}

}  // namespace
}  // namespace mg::logging
