#include "logging/FileSink.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <utility>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "logging/LogLine.hpp"
#include "marrowgate/format.hpp"
#include "mod/PathText.hpp"

namespace mg::logging {

FileSink::FileSink(std::string basePath, std::uint64_t maxBytes)
    : basePath_(std::move(basePath)), maxBytes_(maxBytes) {
  const std::filesystem::path parent = pathFromText(basePath_).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent);
}

FileSink::~FileSink() { close_(); }

std::string FileSink::dateOf(const TimePoint& t) { return std::string(dateViewOf(t)); }

std::string_view FileSink::dateViewOf(const TimePoint& t) {
  // The date is the part of the line's time text before the space.
  const std::string_view dateTime = localDateTimeFor(t);
  return dateTime.substr(0, dateTime.find(' '));
}

std::string FileSink::filenameFor(const std::string& base, std::string_view date, int index) {
  return mg::format("{}_{}_{}.log", base, date, index);
}

// Binary append: every write goes to the end, line feeds stay as they are.
// Returns -1 with errno set on failure.
int FileSink::openFile_(const std::string& name) noexcept {
#ifdef _WIN32
  // By its UTF-16 name: the narrow _open would go through the ANSI code page.
  try {
    return ::_wopen(pathFromText(name).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
  } catch (...) {
    errno = EINVAL;  // not UTF-8, or out of memory
    return -1;
  }
#else
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
#endif
}

// 0 when the file is missing or its size cannot be read.
std::uint64_t FileSink::sizeOf_(const std::string& name) noexcept {
  try {
    std::error_code ec;
    const auto size = std::filesystem::file_size(pathFromText(name), ec);
    return ec ? 0 : size;
  } catch (...) {
    return 0;
  }
}

// Writes all of `bytes` to the open file; on failure errno holds the reason
// and `written` how much of it reached the file.
bool FileSink::writeAll_(std::string_view bytes, std::size_t& written) noexcept {
  written = 0;
  while (written < bytes.size()) {
    const std::size_t chunk = std::min<std::size_t>(bytes.size() - written, INT_MAX);
#ifdef _WIN32
    const int n = ::_write(fd_, bytes.data() + written, static_cast<unsigned>(chunk));
#else
    const auto n = ::write(fd_, bytes.data() + written, chunk);
    if (n < 0 && errno == EINTR) continue;
#endif
    if (n < 0) return false;
    if (n == 0) {
      errno = EIO;
      return false;
    }
    written += static_cast<std::size_t>(n);
  }
  return true;
}

// Removing the log folder (or the file) while it is open leaves us writing to
// a file nobody can see any more. Windows refuses to delete an open file.
bool FileSink::openFileWasRemoved_() const noexcept {
#ifdef _WIN32
  return false;
#else
  struct stat st {};
  return ::fstat(fd_, &st) == 0 && st.st_nlink == 0;
#endif
}

void FileSink::close_() noexcept {
  if (fd_ < 0) return;
#ifdef _WIN32
  ::_close(fd_);
#else
  ::close(fd_);  // nothing is buffered; a failure here loses nothing
#endif
  fd_ = -1;
}

void FileSink::openCurrent() {
  close_();
  if (maxBytes_ != 0) {
    while (sizeOf_(filenameFor(basePath_, currentDate_, index_)) >= maxBytes_) ++index_;
  }
  std::string name = filenameFor(basePath_, currentDate_, index_);
  int fd = openFile_(name);
  if (fd < 0 && errno == ENOENT) {
    // The log folder was removed while the game runs: make it again, once.
    const std::filesystem::path parent = pathFromText(basePath_).parent_path();
    std::error_code ec;
    if (!parent.empty() && std::filesystem::create_directories(parent, ec)) fd = openFile_(name);
  }
  if (fd < 0) throw std::runtime_error(mg::format("FileSink: cannot open '{}'", name));
  fd_ = fd;
  currentName_ = std::move(name);
  currentBytes_ = sizeOf_(currentName_);
}

void FileSink::rotateToDate(std::string date) {
  currentDate_ = std::move(date);
  index_ = 1;
  openCurrent();
}

void FileSink::ensureOpen(const Message& m) {
  const std::string_view d = dateViewOf(m.time);
  if (fd_ < 0 || d != currentDate_) {
    rotateToDate(std::string(d));
  } else if (maxBytes_ != 0 && currentBytes_ >= maxBytes_) {
    ++index_;
    openCurrent();
  } else if (openFileWasRemoved_()) {
    openCurrent();
  }
}

void FileSink::writeLine(const Message& m, std::string_view line) {
  ensureOpen(m);
  const bool afterCut = !cutName_.empty() && cutName_ == currentName_;
  std::string endedCut;
  if (afterCut) {
    endedCut.reserve(line.size() + 1);
    endedCut.append(1, '\n').append(line);
    line = endedCut;
  }

  std::size_t written = 0;
  if (writeAll_(line, written)) {
    currentBytes_ += line.size();
    if (afterCut) cutName_.clear();
    failing_ = false;
    return;
  }
  const int error = errno;
  currentBytes_ += written;
  if (written > 0) cutName_ = currentName_;
  reportWriteFailure_(error);
  // Reopened at the next write, which then sees a file that has room again.
  close_();
}

void FileSink::reportWriteFailure_(int error) noexcept {
  if (failing_) return;
  failing_ = true;
  try {
    const std::string reason = std::generic_category().message(error);
    std::fprintf(stderr,
                 "[Marrowgate] log file '%s' could not be written: %s; lines are lost until it can "
                 "be written again\n",
                 currentName_.c_str(), reason.c_str());
  } catch (...) {
    std::fprintf(stderr, "[Marrowgate] log file '%s' could not be written (error %d)\n", currentName_.c_str(),
                 error);
  }
  std::fflush(stderr);
}

}  // namespace mg::logging
