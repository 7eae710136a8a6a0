/*
 * Checks the logger from the caller's side. It covers level filtering, that a suppressed call
 * never runs a formatter, and that prefix, text, level and time are fixed inside the log call. It
 * also checks that a bad runtime format throws before anything is queued, that texts of every size
 * arrive whole, and which enqueue hook the Logger base picks for the loader version it finds. Most
 * tests build a LoggerInternal over a RecordingSink and wait on the sink's message count before
 * reading it.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "logging/LogLine.hpp"
#include "logging/LogRecord.hpp"
#include "marrowgate/LoaderVersion.hpp"
#include "logging/LoggerInternal.hpp"
#include "marrowgate/formatter.hpp"
#include "tests/logging/LoggingTestSupport.hpp"

namespace {

// Counts how often it is formatted, to show what a suppressed call skips.
struct Counted {
  // Printed exactly as an int would be.
  int value;
};
// Reset by a test before use. It counts every formatting of a Counted in the process, so a zero
// shows a suppressed call never reached the formatter.
std::atomic<int> g_formatCalls{0};

}  // namespace

// Inherits int's parsing, so any int format spec works for Counted. format bumps the counter, then
// delegates to int's format.
template <>
struct MG_FORMAT_NS::formatter<Counted> : MG_FORMAT_NS::formatter<int> {
  template <typename Context>
  auto format(const Counted& c, Context& ctx) const {
    ++g_formatCalls;
    return MG_FORMAT_NS::formatter<int>::format(c.value, ctx);
  }
};

namespace mg::logging {
namespace {

using test::RecordingSink;

// Above every level the cases use, including raw 5, so it is written at every logger level. Its
// "end" is always the last text, so once written + 1 texts have arrived every earlier call has
// been handled.
constexpr auto kAlwaysWritten = static_cast<Level>(255);

TEST(Logger, WritesOnlyCallsAtOrAboveItsLevel) {
  struct Case {
    Level loggerLevel;
    // The level names the sink should hold, in call order, for calls at Trace through Error and
    // then raw 5, which levelName prints as "UNKNOWN". For example, at Error only calls 4 and 5
    // pass, giving {"ERROR", "UNKNOWN"}.
    std::vector<std::string> written;  // of the calls Trace..Error and raw 5
  };
  const Case cases[] = {
      {Level::Info, {"INFO", "WARN", "ERROR", "UNKNOWN"}},
      {Level::Error, {"ERROR", "UNKNOWN"}},
      {Level::Trace, {"TRACE", "DEBUG", "INFO", "WARN", "ERROR", "UNKNOWN"}},
      {static_cast<Level>(5), {"UNKNOWN"}},
  };
  for (const auto& c : cases) {
    auto sink = std::make_shared<RecordingSink>();
    // Built at Trace and then lowered or raised, so the threshold comes from setLevel rather than
    // from the constructor.
    auto logger = std::make_shared<LoggerInternal>("filter", sink, Level::Trace);
    logger->setLevel(c.loggerLevel);
    for (int level = 0; level <= 5; ++level) {
      const auto l = static_cast<Level>(level);
      logger->log(l, "{}", levelName(l));
    }
    logger->log(kAlwaysWritten, "end");
    ASSERT_TRUE(sink->waitFor(c.written.size() + 1));
    auto texts = sink->texts();
    // Drops the "end" marker before comparing.
    texts.pop_back();
    EXPECT_EQ(texts, c.written) << "logger level " << int(c.loggerLevel);
  }
}

TEST(Logger, SuppressedCallFormatsNothing) {
  auto sink = std::make_shared<RecordingSink>();
  auto logger = std::make_shared<LoggerInternal>("quiet", sink, Level::Info);
  g_formatCalls = 0;
  // Debug and Trace are below Info, so neither argument may be formatted. The single Info call
  // below must format exactly once.
  logger->log(Level::Debug, "value {}", Counted{1});
  logger->log(Level::Trace, "value {}", Counted{2});
  EXPECT_EQ(g_formatCalls.load(), 0);
  logger->log(Level::Info, "value {}", Counted{3});
  EXPECT_EQ(g_formatCalls.load(), 1);
  ASSERT_TRUE(sink->waitFor(1));
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"value 3"});
}

TEST(Logger, BuildsMessageOnCallersThread) {
  auto sink = std::make_shared<RecordingSink>();
  auto plain = std::make_shared<LoggerInternal>("", sink, Level::Trace);
  auto bracketed = std::make_shared<LoggerInternal>("[a]", sink, Level::Trace);
  std::string argument = "before";
  plain->log(Level::Warn, "{{literal}} {}", argument);
  // Reassigned after the call, yet the text still reads "before", so the text was built inside
  // log().
  argument = "after";
  bracketed->log(Level::Info, "n={}", 42);

  ASSERT_TRUE(sink->waitFor(2));
  const auto entries = sink->entries();
  // The prefix is the name wrapped in brackets, even when the name is empty or already bracketed
  // ("[a]" becomes "[[a]]"). "{{" in the format becomes a literal brace.
  EXPECT_EQ(entries[0].message.prefix, "[]");
  EXPECT_EQ(entries[0].message.text, "{literal} before");
  EXPECT_EQ(entries[0].message.level, Level::Warn);
  EXPECT_EQ(entries[1].message.prefix, "[[a]]");
  EXPECT_EQ(entries[1].message.text, "n=42");
  EXPECT_LE(entries[0].message.time, entries[1].message.time);
}

TEST(Logger, BadRuntimeFormatThrowsAndQueuesNothing) {
  auto sink = std::make_shared<RecordingSink>();
  auto logger = std::make_shared<LoggerInternal>("runtime", sink, Level::Trace);
  const int value = 7;
  // The unterminated "{:d" throws from vlog. Because the sink then holds only the later text, the
  // failed call queued nothing.
  EXPECT_THROW(logger->vlog(Level::Info, "{:d", mg::make_format_args(value)), std::runtime_error);
  logger->vlog(Level::Info, "[{:>3}]", mg::make_format_args(value));
  ASSERT_TRUE(sink->waitFor(1));
  // Width 3, right-aligned, pads 7 to "  7".
  EXPECT_EQ(sink->texts(), std::vector<std::string>{"[  7]"});
}

// Texts on both sides of each bound the call path has: the record's inline
// room (shared with the prefix) and the caller's stack buffer.
TEST(Logger, TextsOfEverySizeArriveWhole) {
  // With the 3-byte prefix "[t]", kInlineBytes - 3 and - 2 give prefix plus text of exactly
  // kInlineBytes and one byte more. 511, 512 and 513 straddle the 512-byte caller buffer, and 5000
  // is far past both. 0 and 1 check empty and minimal texts.
  const std::size_t sizes[] = {0, 1, LogRecord::kInlineBytes - 3, LogRecord::kInlineBytes - 2, 511, 512, 513, 5000};
  auto sink = std::make_shared<RecordingSink>();
  auto logger = std::make_shared<LoggerInternal>("t", sink, Level::Trace);
  std::vector<std::string> expected;
  for (std::size_t size : sizes) {
    expected.push_back(std::string(size, 'x'));
    logger->log(Level::Info, "{}", expected.back());
  }
  ASSERT_TRUE(sink->waitFor(expected.size()));
  EXPECT_EQ(sink->texts(), expected);
  // Long texts must not displace or cut the prefix.
  for (const auto& e : sink->entries()) EXPECT_EQ(e.message.prefix, "[t]");
}

// A log call hands a short text to enqueueText only when the loader has that
// slot (0.3.0 on); a long one, or any with an older loader, as a message.
TEST(Logger, TakesTheTextPathOnlyWithALoaderThatHasIt) {
  // Records which hook Logger::log called and the text size it passed. Reporting Trace means
  // nothing is filtered.
  class Which final : public Logger {
   public:
    std::string_view prefix() const override { return "w"; }
    void setLevel(Level) override {}
    void setMaxBytes(std::uint64_t) override {}
    Level level() const override { return Level::Trace; }
    void enqueue(Message&& m) override { paths.push_back("message " + std::to_string(m.text.size())); }
    void enqueueText(Level, TimePoint, std::string_view text) override {
      paths.push_back("text " + std::to_string(text.size()));
    }
    std::vector<std::string> paths;
  };
  const std::optional<Version> loader = mg::loaderVersion();
  // No loader version found counts the same as an old loader, so every text goes the message path.
  const bool hasSlot = loader && *loader >= Version{0, 3, 0};
  Which logger;
  logger.log(Level::Info, "{}", std::string(512, 'x'));
  logger.log(Level::Info, "{}", std::string(513, 'x'));
  // 512 bytes fits the caller's buffer and takes the text path when the slot exists. 513 bytes
  // always goes as a message.
  EXPECT_EQ(logger.paths, (std::vector<std::string>{hasSlot ? "text 512" : "message 512", "message 513"}));
#if !defined(_WIN32)
  // Outside Windows the test links the loader library, so the slot must be found.
  EXPECT_TRUE(hasSlot) << "this test links the loader library, which has the slot";
#endif
}

}  // namespace
}  // namespace mg::logging
