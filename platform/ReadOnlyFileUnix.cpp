/*
 * POSIX side of ReadOnlyFile. open takes a non-blocking, close-on-exec descriptor, keeps it only
 * for a regular file, and records the size once. readAt reads by position, and close_ releases the
 * descriptor.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/ReadOnlyFile.hpp"

namespace mg::platform {

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) noexcept {
  // O_NONBLOCK: opening a FIFO would otherwise wait for a writer. It changes
  // nothing for a regular file's reads.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::nullopt;
  struct stat st {};
  // fstat runs on the open descriptor rather than the path, so the type and size belong to the
  // file actually opened.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return std::nullopt;
  }
  return ReadOnlyFile(fd, static_cast<std::uint64_t>(st.st_size));
}

bool ReadOnlyFile::readAt(std::uint64_t offset, void* out, std::size_t count) const noexcept {
  auto* bytes = static_cast<char*>(out);
  while (count > 0) {
    const ssize_t n = ::pread(static_cast<int>(handle_), bytes, count, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 means the file ended first. Reading 4 bytes at offset 8 of a 10-byte file gets
    // 2, then 0, and fails.
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

void ReadOnlyFile::close_() noexcept {
  if (handle_ != closedHandle()) ::close(static_cast<int>(handle_));
  handle_ = closedHandle();
}

}  // namespace mg::platform
