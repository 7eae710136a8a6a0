#include "logging/FileSink.hpp"

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "logging/LogLine.hpp"
#include "logging/PartlyWritten.hpp"
#include "marrowgate/format.hpp"
#include "platform/AppendFile.hpp"
#include "platform/PathText.hpp"
#include "platform/StandardOutput.hpp"

namespace mg::logging {

namespace {

// How often the count of lines left out for the budget is written.
constexpr std::chrono::minutes kBudgetNoticeInterval{1};
// Copied here: a class's constant passed by reference would be exported.
constexpr const char* kBudgetVariable = LogBudget::kVariable;

}  // namespace

FileSink::FileSink(std::string basePath, std::uint64_t maxBytes, LogBudget& budget)
    : basePath_(std::move(basePath)), maxBytes_(maxBytes), budget_(budget) {
  const std::filesystem::path parent = pathFromText(basePath_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

FileSink::~FileSink() {
  if (overBudget_.runLines > 0) {
    try {
      writeBudgetNotice_(std::chrono::time_point_cast<TimePoint::duration>(std::chrono::system_clock::now()), true);
    } catch (...) {
      // Nothing to tell it with.
    }
  }
  close_();
}

std::string FileSink::currentFile() const {
  std::lock_guard lock(publishedMutex_);
  return publishedName_;
}

std::string FileSink::dateOf(const TimePoint& t) { return std::string(dateViewOf(t)); }

std::string_view FileSink::dateViewOf(const TimePoint& t) {
  // The date is the part of the line's time text before the space.
  const std::string_view dateTime = localDateTimeFor(t);
  return dateTime.substr(0, dateTime.find(' '));
}

std::string FileSink::filenameFor(const std::string& base, std::string_view date, int index) {
  return mg::format("{}_{}_{}.log", base, date, index);
}

bool FileSink::writeAll_(std::string_view bytes, std::size_t& written) noexcept {
  const int fd = fd_;
  return SinkFailures::writeAll(
      [fd](const char* data, std::size_t size) { return platform::writeSome(fd, data, size); }, bytes, written);
}

void FileSink::close_() noexcept {
  platform::closeFile(fd_);
  fd_ = -1;
}

void FileSink::openCurrent() {
  close_();
  if (maxBytes_ != 0) {
    while (platform::fileSizeOf(filenameFor(basePath_, currentDate_, index_)) >= maxBytes_) ++index_;
  }
  std::string name = filenameFor(basePath_, currentDate_, index_);
  int fd = platform::openForAppend(name);
  int error = errno;
  if (fd < 0 && error == ENOENT) {
    // The log folder was removed while the game runs: make it again, once.
    const std::filesystem::path parent = pathFromText(basePath_).parent_path();
    std::error_code ec;
    if (!parent.empty() && std::filesystem::create_directories(parent, ec)) {
      fd = platform::openForAppend(name);
      error = errno;
    }
  }
  if (fd < 0) {
    throw std::runtime_error(
        mg::format("FileSink: cannot open '{}': {}", name, std::generic_category().message(error)));
  }
  fd_ = fd;
  currentName_ = std::move(name);
  {
    std::lock_guard lock(publishedMutex_);
    publishedName_ = currentName_;
  }
  currentBytes_ = platform::fileSizeOf(currentName_);
  const int lastByte = currentBytes_ > 0 ? platform::lastByteOf(currentName_) : -1;
  lineEndDue_ = lastByte >= 0 && lastByte != '\n';
}

void FileSink::rotateToDate(std::string date) {
  currentDate_ = std::move(date);
  index_ = 1;
  openCurrent();
}

void FileSink::startBatch(const TimePoint& first) {
  const std::string_view d = dateViewOf(first);
  if (fd_ < 0 || d != currentDate_) {
    rotateToDate(std::string(d));
  } else if (maxBytes_ != 0 && currentBytes_ >= maxBytes_) {
    ++index_;
    openCurrent();
  } else if (platform::openFileWasRemoved(fd_)) {
    // Once per batch: only the lines of a batch written after the folder
    // was removed can be lost.
    openCurrent();
  }
}

std::size_t FileSink::linesWithinBudget_(const Lines& lines) noexcept {
  const std::size_t first = lines.lines[0].begin;
  const std::uint64_t left = budget_.left();
  if (lines.lines[lines.size() - 1].end - first <= left) {
    budget_.use(lines.lines[lines.size() - 1].end - first);
    return lines.size();
  }
  std::size_t kept = 0;
  while (lines.lines[kept].end - first <= left) ++kept;
  // Used up: later lines, short or long, are left out too, so a file ends
  // where its notice says.
  budget_.use(left);
  return kept;
}

bool FileSink::countOverBudget_(const Lines& lines, std::size_t kept) noexcept {
  const std::uint64_t bytes = lines.lines[lines.size() - 1].end - lines.lines[kept].begin;
  const std::uint64_t count = lines.size() - kept;
  overBudget_.lines += count;
  overBudget_.bytes += bytes;
  overBudget_.runLines += count;
  overBudget_.runBytes += bytes;
  const TimePoint last = lines.lines[lines.size() - 1].time;
  // A clock set back counts as a minute gone.
  return !overBudget_.noticed || last < overBudget_.lastNotice ||
         last - overBudget_.lastNotice >= kBudgetNoticeInterval;
}

void FileSink::writeBudgetNotice_(const TimePoint& time, bool atExit) {
  const char* when = atExit ? "in this run" : overBudget_.noticed ? "since the last count" : "so far";
  const std::uint64_t lines = atExit ? overBudget_.runLines : overBudget_.lines;
  const std::uint64_t bytes = atExit ? overBudget_.runBytes : overBudget_.bytes;
  const std::string text =
      mg::format("Log files over this run's budget of {} bytes ({}): {} lines ({} bytes) not written to them {}",
                 budget_.limit(), kBudgetVariable, lines, bytes, when);
  overBudget_.noticed = true;
  overBudget_.lastNotice = time;
  overBudget_.lines = 0;
  overBudget_.bytes = 0;
  std::string line;
  appendLogLine(line, time, "[Marrowgate]", Level::Warn, text);
  std::size_t written = 0;
  SinkFailures::writeAll(platform::writeStandardOutput, line, written);
  // To the file whatever the budget, so the file the lines stopped going to
  // says why.
  if (fd_ < 0) {
    try {
      startBatch(time);
    } catch (const std::runtime_error&) {
      return;  // reported with the lines of the next write
    }
  }
  if (writeAll_(line, written)) {
    currentBytes_ += line.size();
  } else {
    failWrite_(errno, written);
  }
}

void FileSink::writeLines(const Lines& all, RunProgress& progress) {
  if (all.size() == 0) return;
  // Past the run's budget lines are counted, not written.
  const std::size_t kept = linesWithinBudget_(all);
  const bool noticeDue = kept < all.size() && countOverBudget_(all, kept);
  if (kept > 0) writeWithinBudget_(Lines{all.text, all.lines.first(kept)}, progress);
  if (noticeDue) writeBudgetNotice_(all.lines[all.size() - 1].time, false);
  progress.wrote(all.size());
}

void FileSink::writeWithinBudget_(const Lines& lines, RunProgress& progress) {
  startBatch(lines.lines[0].time);
  // Lines go to the open file in one write until one belongs in another file
  // (a new date, or the cap reached before it): the run so far is written,
  // that file opened, and a new run starts with the line. So a file passes
  // the cap by less than one line, as when lines come one at a time.
  std::size_t runFirst = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::size_t runBegin = lines.lines[runFirst].begin;
    const std::size_t begin = lines.lines[i].begin;
    const std::string_view date = dateViewOf(lines.lines[i].time);
    const bool otherDate = date != currentDate_;
    const bool full = maxBytes_ != 0 && currentBytes_ + (begin - runBegin) >= maxBytes_;
    if (!otherDate && !full) continue;
    const bool wroteSome = i > runFirst;
    if (wroteSome && !writeRun_(lines, runFirst, i, progress)) {
      progress.wrote(lines.size());  // the rest would fail the same way
      return;
    }
    try {
      if (otherDate) {
        rotateToDate(std::string(date));
      } else {
        ++index_;
        openCurrent();
      }
    } catch (const std::runtime_error& e) {
      progress.wrote(lines.size());
      if (wroteSome) throw PartlyWritten(e.what());
      throw;
    }
    runFirst = i;
  }
  writeRun_(lines, runFirst, lines.size(), progress);
  progress.wrote(lines.size());
}

bool FileSink::writeRun_(const Lines& lines, std::size_t first, std::size_t end, RunProgress& progress) {
  if (lineEndDue_) {
    // Rare, only after a failed write: the cut line is ended on its own.
    std::size_t written = 0;
    if (!writeAll_("\n", written)) return failWrite_(errno, written);
    ++currentBytes_;
    lineEndDue_ = false;
  }
  const std::string_view run = lines.textOf(first, end);
  progress.startWrite(end, currentBytes_);
  std::size_t written = 0;
  if (!writeAll_(run, written)) return failWrite_(errno, written);
  currentBytes_ += run.size();
  progress.wrote(end);
  failures_.wrote(this);
  return true;
}

void FileSink::finishVanishedRun(const Lines& lines, const RunProgress& progress) {
  std::size_t from = progress.linesDone;
  if (progress.writeUnderWay() && fd_ >= 0) {
    // What of that write reached the file shows in the file's size: the
    // rest of it is written, so no line appears twice and none is cut.
    const std::string_view run = lines.textOf(progress.linesDone, progress.writeEnd);
    const long long size = platform::openFileSize(fd_);
    std::uint64_t arrived = 0;
    if (size >= 0 && static_cast<std::uint64_t>(size) > progress.sizeBefore) {
      arrived = static_cast<std::uint64_t>(size) - progress.sizeBefore;
    }
    if (arrived < run.size()) {
      std::size_t written = 0;
      if (!writeAll_(run.substr(static_cast<std::size_t>(arrived)), written)) {
        failWrite_(errno, written);
        return;
      }
    }
    currentBytes_ = progress.sizeBefore + run.size();
    from = progress.writeEnd;
  }
  if (from >= lines.size()) return;
  RunProgress rest;
  writeLines(lines.from(from), rest);
}

bool FileSink::failWrite_(int error, std::size_t written) noexcept {
  currentBytes_ += written;
  reportWriteFailure_(error);
  // Reopened at the next batch, which then sees a file that has room again
  // and ends a line this write may have cut short. The rest of this batch
  // is lost, as it would fail the same way.
  close_();
  return false;
}

void FileSink::reportWriteFailure_(int error) noexcept {
  if (!failures_.failed(this)) return;
  SinkFailures::report({"log file '", currentName_, "' could not be written: ", SinkFailures::Reason(error).view(),
                        "; lines are lost until it can be written again"});
}

}  // namespace mg::logging
