/*
 * Windows side of ReadOnlyFile. The HANDLE is stored in the intptr_t field and kept only for a
 * disk file of non-negative size. Each read passes its offset in an OVERLAPPED.
 */
#include <windows.h>

#include "platform/ReadOnlyFile.hpp"

namespace mg::platform {

namespace {
HANDLE handleOf(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }
}  // namespace

std::optional<ReadOnlyFile> ReadOnlyFile::open(const std::filesystem::path& path) noexcept {
  // Shared for writing and deletion too: the player may replace a module
  // while the loader reads it.
  HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  LARGE_INTEGER size{};
  // FILE_TYPE_DISK rejects pipes, consoles and character devices, which CreateFileW can also open.
  if (GetFileType(h) != FILE_TYPE_DISK || !GetFileSizeEx(h, &size) || size.QuadPart < 0) {
    CloseHandle(h);
    return std::nullopt;
  }
  return ReadOnlyFile(reinterpret_cast<std::intptr_t>(h), static_cast<std::uint64_t>(size.QuadPart));
}

bool ReadOnlyFile::readAt(std::uint64_t offset, void* out, std::size_t count) const noexcept {
  auto* bytes = static_cast<char*>(out);
  while (count > 0) {
    OVERLAPPED at{};
    // The 64-bit offset is split into halves: 0x100000010 gives Offset 0x10 and OffsetHigh 1.
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    // Asking for at most 1 GiB keeps each request within a DWORD, and the loop sends the rest. A
    // read of 0 bytes means end of file.
    const DWORD asked = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
    DWORD read = 0;
    if (!ReadFile(handleOf(handle_), bytes, asked, &read, &at) || read == 0) return false;
    bytes += read;
    offset += read;
    count -= read;
  }
  return true;
}

void ReadOnlyFile::close_() noexcept {
  if (handle_ != closedHandle()) CloseHandle(handleOf(handle_));
  handle_ = closedHandle();
}

}  // namespace mg::platform
