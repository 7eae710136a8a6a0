#pragma once
// A regular file read at offsets, with as few system calls as the platform
// allows: one to open, one for the size, one per read, one to close.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace mg::platform {

class ReadOnlyFile {
 public:
  // Empty when `path` cannot be opened or is not a regular file. Opening
  // never waits, not even on a FIFO.
  static std::optional<ReadOnlyFile> open(const std::filesystem::path& path) noexcept;

  ReadOnlyFile(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept;
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;
  ~ReadOnlyFile();

  std::uint64_t size() const noexcept { return size_; }
  // Reads exactly `count` bytes from `offset`; false when they cannot all be read.
  bool readAt(std::uint64_t offset, void* out, std::size_t count) const noexcept;

 private:
  // Neither a descriptor nor a handle a file can have (INVALID_HANDLE_VALUE).
  static constexpr std::intptr_t closedHandle() noexcept { return -1; }

  ReadOnlyFile(std::intptr_t handle, std::uint64_t size) noexcept : handle_(handle), size_(size) {}
  void close_() noexcept;

  std::intptr_t handle_;  // a descriptor, or a Windows HANDLE
  std::uint64_t size_;
};

}  // namespace mg::platform
