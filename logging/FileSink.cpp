#include "logging/FileSink.hpp"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "logging/LogLine.hpp"
#include "marrowgate/format.hpp"

namespace mg::logging {

FileSink::FileSink(std::string basePath, std::uint64_t maxBytes)
    : basePath_(std::move(basePath)), maxBytes_(maxBytes) {
  const std::filesystem::path parent = std::filesystem::path(basePath_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

std::string FileSink::dateOf(const TimePoint& t) { return formatLocalTime(t, "%F"); }

std::string FileSink::filenameFor(const std::string& base, std::string_view date, int index) {
  return std::format("{}_{}_{}.log", base, date, index);
}

void FileSink::openCurrent() {
  const std::string name = filenameFor(basePath_, currentDate_, index_);
  out_.close();
  out_.clear();
  out_.open(name, std::ios::out | std::ios::app | std::ios::binary);
  if (!out_) throw std::runtime_error(std::format("FileSink: cannot open '{}'", name));
  std::error_code ec;
  const auto size = std::filesystem::file_size(name, ec);
  currentBytes_ = ec ? 0 : size;
}

void FileSink::rotateToDate(std::string date) {
  currentDate_ = std::move(date);
  index_ = 1;
  openCurrent();
}

void FileSink::ensureOpen(const Message& m) {
  std::string d = dateOf(m.time);
  if (out_.is_open()) {
    if (d != currentDate_) {
      rotateToDate(std::move(d));
    } else if (maxBytes_ != 0 && currentBytes_ >= maxBytes_) {
      ++index_;
      openCurrent();
    }
    return;
  }
  rotateToDate(std::move(d));
}

void FileSink::write(const Message& m) {
  ensureOpen(m);
  const std::string line = formatLogLine(m);
  out_ << line;
  currentBytes_ += line.size();
  out_.flush();
}

}  // namespace mg::logging
