#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace mg::mod {

// Bytes of a module file, read at an offset.
struct ByteSource {
  std::uint64_t size = 0;
  // False when the bytes cannot all be read.
  std::function<bool(std::uint64_t offset, void* out, std::size_t count)> read;
};

// Where a named section lies in a module file.
struct FileSection {
  bool found = false;
  std::uint64_t offset = 0;  // in the file
  std::uint64_t size = 0;
  std::string error;  // the section is there but cannot be read: why
};

// The most a section read this way may hold.
inline constexpr std::uint64_t kMaxReadSectionBytes = 64 * 1024;

// Finds the section `name` in an ELF (either class, little-endian) or PE file
// from its section headers, without loading it. Whatever the bytes, every
// read is bounded by the file's size. A file that is neither, has no section
// headers or headers that lie outside it has no sections; a section that
// lies past the end of the file, takes no room in it or is larger than
// kMaxReadSectionBytes is found with an error. PE names count 8 bytes at most.
FileSection findFileSection(const ByteSource& file, std::string_view name);

}  // namespace mg::mod
