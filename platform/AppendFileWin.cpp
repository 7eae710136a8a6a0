/*
 * Windows versions of the append-file primitives, working on C runtime descriptors opened by their
 * UTF-16 name. pathFromText throws for text that is not WTF-8 or when memory runs out; each
 * function catches that and returns its failure value instead.
 */
#include "platform/AppendFile.hpp"

#include <cerrno>
#include <climits>
#include <filesystem>
#include <system_error>

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "platform/PathText.hpp"

namespace mg::platform {

int openForAppend(const std::string& name) noexcept {
  // By its UTF-16 name: the narrow _open would go through the ANSI code page.
  try {
    // _O_BINARY keeps line feeds untranslated, and _O_NOINHERIT keeps the descriptor out of child
    // processes.
    return ::_wopen(pathFromText(name).c_str(), _O_WRONLY | _O_APPEND | _O_CREAT | _O_BINARY | _O_NOINHERIT,
                    _S_IREAD | _S_IWRITE);
  } catch (...) {
    errno = EINVAL;  // not UTF-8, or out of memory
    return -1;
  }
}

std::uint64_t fileSizeOf(const std::string& name) noexcept {
  try {
    std::error_code ec;
    const auto size = std::filesystem::file_size(pathFromText(name), ec);
    // A missing file or a directory sets ec, and 0 is reported.
    return ec ? 0 : size;
  } catch (...) {
    return 0;
  }
}

long long openFileSize(int fd) noexcept {
  const auto handle = reinterpret_cast<HANDLE>(::_get_osfhandle(fd));
  LARGE_INTEGER size{};
  // _get_osfhandle yields INVALID_HANDLE_VALUE for a descriptor that is not open.
  if (handle == INVALID_HANDLE_VALUE || !::GetFileSizeEx(handle, &size)) return -1;
  return size.QuadPart;
}

int lastByteOf(const std::string& name) noexcept {
  int fd = -1;
  try {
    fd = ::_wopen(pathFromText(name).c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
  } catch (...) {
    return -1;  // not UTF-8, or out of memory
  }
  if (fd < 0) return -1;
  int last = -1;
  unsigned char byte = 0;
  // Seeking one byte before the end fails on an empty file, so last stays -1.
  if (::_lseeki64(fd, -1, SEEK_END) >= 0 && ::_read(fd, &byte, 1) == 1) last = byte;
  ::_close(fd);
  return last;
}

long long writeSome(int fd, const char* data, std::size_t size) noexcept {
  // _write takes an unsigned count and returns int, so at most INT_MAX bytes go per call. An
  // interrupted write is not retried here.
  if (size > INT_MAX) size = INT_MAX;
  return ::_write(fd, data, static_cast<unsigned>(size));
}

// Always false: no open descriptor is ever reported as removed here.
bool openFileWasRemoved(int) noexcept { return false; }

void closeFile(int fd) noexcept {
  if (fd >= 0) ::_close(fd);
}

}  // namespace mg::platform
