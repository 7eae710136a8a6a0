#pragma once
#include <memory>

#include "logging/LineSink.hpp"

namespace mg::logging {

// Writes every line to the console part, then to the file part: the lines
// are built once for both.
class CombinedSink : public LineSink {
 public:
  CombinedSink(std::shared_ptr<LineSink> console, std::shared_ptr<LineSink> file);

  void writeLines(const Lines& lines, RunProgress& progress) override;
  void finishVanishedRun(const Lines& lines, const RunProgress& progress) override;

  const std::shared_ptr<LineSink>& filePart() const { return file_; }

 private:
  std::shared_ptr<LineSink> console_;
  std::shared_ptr<LineSink> file_;
};

}  // namespace mg::logging
