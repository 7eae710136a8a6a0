#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "logging/CombinedSink.hpp"
#include "logging/LineBatch.hpp"
#include "logging/LogLine.hpp"
#include "tests/logging/LoggingTestSupport.hpp"

namespace mg::logging {
namespace {

using test::localTime;
using test::message;

// Writes each run of lines it gets into a journal, one entry per line.
class RecordingLineSink : public LineSink {
 public:
  RecordingLineSink(std::shared_ptr<test::Journal> journal, std::string tag)
      : journal_(std::move(journal)), tag_(std::move(tag)) {}
  void writeLines(const Lines& lines, RunProgress& progress) override {
    for (std::size_t i = 0; i < lines.size(); ++i) {
      journal_->add(tag_ + std::string(lines.textOf(i, i + 1)));
      progress.wrote(i + 1);
    }
  }

 private:
  std::shared_ptr<test::Journal> journal_;
  std::string tag_;
};

// Console and file sinks both write the standard line: the combined sink builds
// the lines once and each part must still receive exactly those lines, console
// first.
TEST(CombinedSink, HandsBothLineSinksTheSameLinesConsoleFirst) {
  auto journal = std::make_shared<test::Journal>();
  CombinedSink sink(std::make_shared<RecordingLineSink>(journal, "console:"),
                    std::make_shared<RecordingLineSink>(journal, "file:"));
  const Message one = message("one", localTime(2025, 1, 31, 14, 2, 7));
  const Message two = message("two", localTime(2025, 1, 31, 14, 2, 8), Level::Warn);
  sink.write(one);
  LineBatch scratch;
  RunProgress progress;
  sink.writeLines(scratch.build(test::records({two, one})), progress);
  EXPECT_EQ(journal->entries(),
            (std::vector<std::string>{"console:" + formatLogLine(one), "file:" + formatLogLine(one),
                                      "console:" + formatLogLine(two), "console:" + formatLogLine(one),
                                      "file:" + formatLogLine(two), "file:" + formatLogLine(one)}));
  EXPECT_EQ(formatLogLine(two), "2025-01-31 14:02:08 [t] WARN two\n");
}

// After a writer vanished inside a run, the part it was in finishes from its
// progress and a file part not yet reached gets the whole run.
TEST(CombinedSink, FinishesAVanishedRunInTheRightPart) {
  struct Case {
    const char* what;
    int part;
    std::size_t linesDone;
    std::vector<std::string> expected;
  };
  const Case cases[] = {
      {"inside the console part", 0, 1, {"console:b", "console:c", "file:a", "file:b", "file:c"}},
      {"inside the file part", 1, 2, {"file:c"}},
  };
  for (const Case& c : cases) {
    auto journal = std::make_shared<test::Journal>();
    CombinedSink sink(std::make_shared<RecordingLineSink>(journal, "console:"),
                      std::make_shared<RecordingLineSink>(journal, "file:"));
    LineBatch scratch;
    const Lines lines = scratch.build(test::records({message("a"), message("b"), message("c")}));
    RunProgress progress;
    progress.part = c.part;
    progress.linesDone = c.linesDone;
    sink.finishVanishedRun(lines, progress);
    std::vector<std::string> texts;
    for (const std::string& e : journal->entries()) {
      texts.push_back(e.substr(0, e.find(':') + 1) + e.substr(e.rfind(' ') + 1, 1));
    }
    EXPECT_EQ(texts, c.expected) << c.what;
  }
}

}  // namespace
}  // namespace mg::logging
