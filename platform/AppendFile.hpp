#pragma once
// The file primitives a log file needs: open for appending, size, last byte,
// write, and whether the open file was removed. Descriptors are the C runtime's ints on
// every platform; failures set errno.
#include <cstddef>
#include <cstdint>
#include <string>

namespace mg::platform {

// Opens (creating it when missing) `name` for binary appending: every write
// goes to the end, line feeds stay as they are, the descriptor is not
// inherited by child processes. -1 with errno set on failure.
int openForAppend(const std::string& name) noexcept;

// The size of the file `name`; 0 when it is missing or cannot be read.
std::uint64_t fileSizeOf(const std::string& name) noexcept;

// The last byte of the file `name` (0 to 255); -1 when it is empty, missing
// or cannot be read.
int lastByteOf(const std::string& name) noexcept;

// The size of the open file `fd`; -1 when it cannot be read. Takes no lock
// of the C runtime (a thread that vanished may hold the descriptor's).
long long openFileSize(int fd) noexcept;

// Writes up to `size` bytes; the count written, or -1 with errno set.
// Retries an interrupted write itself.
long long writeSome(int fd, const char* data, std::size_t size) noexcept;

// True when the open file has no name left (its folder or itself was
// removed), so writes would reach a file nobody can see. Windows refuses to
// delete an open file, so there it is always false.
bool openFileWasRemoved(int fd) noexcept;

void closeFile(int fd) noexcept;

}  // namespace mg::platform
