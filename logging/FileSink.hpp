#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>

#include "logging/LineSink.hpp"
#include "logging/SinkFailures.hpp"
#include "logging/TimePoint.hpp"

namespace mg::logging {

// Appends log lines to "<base>_<date>_<index>.log". The message's own local
// date picks the file; within a date a new index starts once the current file
// has reached maxBytes (0: no cap). Whenever a file is opened, indexes whose
// file already holds maxBytes or more are passed over, so a new run or a
// return to an earlier date starts in a file with room. Files are only ever
// appended to.
//
// A line that cannot be written is reported once on standard error for each
// stretch of failures; the file is then reopened at the next write, so
// logging resumes as soon as the disk has room again. A file opened with a
// cut line at its end gets that line ended before anything is appended. A log
// folder removed while the game runs is created again.
class FileSink : public LineSink {
 public:
  // Creates the missing directories of basePath; opens no file yet.
  FileSink(std::string basePath, std::uint64_t maxBytes);
  ~FileSink() override;
  FileSink(const FileSink&) = delete;
  FileSink& operator=(const FileSink&) = delete;

  // Writes the lines in as few writes as the files they belong in allow (one
  // per file). Throws std::runtime_error "FileSink: cannot open '<file>':
  // <reason>" when a file cannot be opened (PartlyWritten when lines of
  // this call went to an earlier file): the lines before it are written, the
  // rest are lost, and the next write tries again from index 1 of its date.
  // After a failed write the rest of the lines are lost too.
  void writeLines(const Lines& lines, RunProgress& progress) override;
  // Finishes a write that was under way from the file's size: no line twice.
  void finishVanishedRun(const Lines& lines, const RunProgress& progress) override;

  // The file lines go to now; empty before the first line. Any thread.
  std::string currentFile() const;

  static std::string dateOf(const TimePoint& t);
  // dateOf's text, reused within a second; valid until the thread's next call.
  static std::string_view dateViewOf(const TimePoint& t);
  static std::string filenameFor(const std::string& base, std::string_view date, int index);

 private:
  void openCurrent();
  void rotateToDate(std::string date);
  // Opens the file of the batch's first line, or reopens a removed one.
  void startBatch(const TimePoint& first);
  // Writes lines [first, end) to the open file; false when that failed (reported).
  bool writeRun_(const Lines& lines, std::size_t first, std::size_t end, RunProgress& progress);
  bool failWrite_(int error, std::size_t written) noexcept;

  // Writes all of `bytes` to the open file; on failure errno holds the reason
  // and `written` how much of it reached the file.
  bool writeAll_(std::string_view bytes, std::size_t& written) noexcept;
  void close_() noexcept;

  void reportWriteFailure_(int error) noexcept;

  std::string basePath_;
  std::uint64_t maxBytes_;
  int fd_ = -1;  // the current log file; closed until the first write
  std::string currentDate_;
  int index_ = 1;
  std::uint64_t currentBytes_ = 0;
  std::string currentName_;
  // A copy of currentName_ for other threads; changes only when a file opens.
  mutable std::mutex publishedMutex_;
  std::string publishedName_;
  SinkFailures failures_;
  // The open file ends in a line cut short (the disk filled, in this run or
  // an earlier one): the next line written to it ends that one first.
  bool lineEndDue_ = false;
};

}  // namespace mg::logging
