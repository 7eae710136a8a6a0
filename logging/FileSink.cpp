#include "logging/FileSink.hpp"

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "logging/LogLine.hpp"
#include "logging/PartlyWritten.hpp"
#include "marrowgate/format.hpp"
#include "platform/AppendFile.hpp"
#include "platform/PathText.hpp"

namespace mg::logging {

FileSink::FileSink(std::string basePath, std::uint64_t maxBytes) : basePath_(std::move(basePath)), maxBytes_(maxBytes) {
  const std::filesystem::path parent = pathFromText(basePath_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

FileSink::~FileSink() { close_(); }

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

void FileSink::writeLines(const Lines& lines, RunProgress& progress) {
  if (lines.size() == 0) return;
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
