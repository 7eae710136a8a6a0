#pragma once
#include <atomic>
#include <span>
#include <string_view>

#include "logging/Lines.hpp"
#include "logging/LogLine.hpp"
#include "logging/RunProgress.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// A sink that writes the standard log line of each record. The log worker
// hands it runs of lines built once (a combined sink gives the same text to
// each of its parts), so it can write many of them in one system call.
class LineSink : public Sink {
 public:
  void write(const Message& m) final {
    LogLineBuffer buffer;
    writeLine(m.time, formatLogLine(m, buffer));
  }
  // `line` is a record's log line, as appendLogLine builds it.
  void writeLine(const TimePoint& time, std::string_view line) {
    const Lines::Line one{time, 0, line.size()};
    RunProgress progress;
    writeLines(Lines{line, std::span(&one, 1)}, progress);
  }

  // Writes the lines in order, each whole, moving `progress` on as they
  // reach the operating system (it starts empty).
  virtual void writeLines(const Lines& lines, RunProgress& progress) = 0;

  // Finishes `lines` after the thread that was writing them with
  // writeLines vanished at the point `progress` shows (a Windows process
  // exit); the exiting thread is the only one left. The default writes the
  // lines not yet done, and the one whose write was under way again.
  virtual void finishVanishedRun(const Lines& lines, const RunProgress& progress) {
    if (progress.linesDone >= lines.size()) return;
    RunProgress rest;
    writeLines(lines.from(progress.linesDone), rest);
  }

  // Told by the writer at a process exit that ended every other thread
  // (Windows) before the library's destructors ran: from then on the caller
  // is the only writer left, and a lock a vanished thread may hold must not
  // be taken.
  static void writeAloneFromNowOn() noexcept { g_writingAlone.store(true, std::memory_order_release); }
  static bool writingAlone() noexcept { return g_writingAlone.load(std::memory_order_acquire); }

 private:
  static inline constinit std::atomic<bool> g_writingAlone{false};
};

}  // namespace mg::logging
