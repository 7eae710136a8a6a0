#pragma once
#include <cstdint>
#include <fstream>
#include <string>
#include <string_view>

#include "logging/LocalTime.hpp"
#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// Appends log lines to "<base>_<date>_<index>.log". The message's own local
// date picks the file; within a date a new index starts once the current file
// has reached maxBytes (0: no cap). Files are only ever appended to.
class FileSink : public Sink {
 public:
  // Creates the missing directories of basePath; opens no file yet.
  FileSink(std::string basePath, std::uint64_t maxBytes);

  // Throws std::runtime_error "FileSink: cannot open '<file>'" when the file
  // cannot be opened; the next write tries again from index 1 of its date.
  void write(const Message& m) override;

  static std::string dateOf(const TimePoint& t);
  static std::string filenameFor(const std::string& base, std::string_view date, int index);

 private:
  void openCurrent();
  void rotateToDate(std::string date);
  void ensureOpen(const Message& m);

  std::string basePath_;
  std::uint64_t maxBytes_;
  std::ofstream out_;
  std::string currentDate_;
  int index_ = 1;
  std::uint64_t currentBytes_ = 0;
};

}  // namespace mg::logging
