/*
 * Thin POSIX wrappers for a file that is only ever appended to. They open a file by name for
 * appending, read its size and last byte by name or by descriptor, write part of a buffer, tell
 * whether the open file has lost its last name, and close it. Failures come back as -1, 0 or false
 * rather than as exceptions.
 */
#include "platform/AppendFile.hpp"

#include <cerrno>
#include <climits>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace mg::platform {

int openForAppend(const std::string& name) noexcept {
  int fd;
  do {
    // O_APPEND puts every write at the current end of the file, even after another writer has
    // grown it. The mode 0666 is narrowed by the umask, and an interrupted open is retried.
    fd = ::open(name.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

std::uint64_t fileSizeOf(const std::string& name) noexcept {
  struct stat st {};
  // A missing file, one that cannot be stat'ed and a non-regular file all report 0, the same as an
  // empty file.
  if (::stat(name.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return 0;
  return static_cast<std::uint64_t>(st.st_size);
}

long long openFileSize(int fd) noexcept {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return -1;
  return static_cast<long long>(st.st_size);
}

int lastByteOf(const std::string& name) noexcept {
  const int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  int last = -1;
  struct stat st {};
  unsigned char byte = 0;
  // Reads at size - 1 without seeking; a 3-byte file ending in a line feed gives 10. An empty,
  // missing or non-regular file gives -1, and O_NONBLOCK keeps a FIFO of that name from blocking
  // the open.
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && ::pread(fd, &byte, 1, st.st_size - 1) == 1) {
    last = byte;
  }
  ::close(fd);
  return last;
}

long long writeSome(int fd, const char* data, std::size_t size) noexcept {
  // The clamp keeps the count within what write can report. The result may be shorter than size,
  // so the caller writes the rest.
  if (size > SSIZE_MAX) size = SSIZE_MAX;
  for (;;) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool openFileWasRemoved(int fd) noexcept {
  struct stat st {};
  // A link count of 0 means the name was unlinked while this descriptor stayed open.
  return ::fstat(fd, &st) == 0 && st.st_nlink == 0;
}

void closeFile(int fd) noexcept {
  if (fd >= 0) ::close(fd);  // nothing is buffered; a failure here loses nothing
}

}  // namespace mg::platform
