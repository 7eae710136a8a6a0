/*
 * Passes each run of lines to the console part, then the file part, marking in the progress which
 * part is under way, so a run whose writer vanished is finished from that part on.
 */
#include "logging/CombinedSink.hpp"

#include <utility>

namespace mg::logging {

namespace {
constexpr int kConsolePart = 0;
constexpr int kFilePart = 1;
}  // namespace

CombinedSink::CombinedSink(std::shared_ptr<LineSink> console, std::shared_ptr<LineSink> file)
    : console_(std::move(console)), file_(std::move(file)) {}

void CombinedSink::writeLines(const Lines& lines, RunProgress& progress) {
  progress.startPart(kConsolePart);
  console_->writeLines(lines, progress);
  progress.startPart(kFilePart);
  file_->writeLines(lines, progress);
}

void CombinedSink::finishVanishedRun(const Lines& lines, const RunProgress& progress) {
  if (progress.part == kFilePart) {
    file_->finishVanishedRun(lines, progress);
    return;
  }
  // Any part other than the file means none of the run reached the file, so the file writes every
  // line from an empty progress.
  console_->finishVanishedRun(lines, progress);
  RunProgress fresh;
  file_->writeLines(lines, fresh);
}

}  // namespace mg::logging
