#include "mod/ElfMapCheck.hpp"

#include <elf.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "marrowgate/format.hpp"

namespace mg::mod {

namespace {

bool readAt(int fd, std::uint64_t offset, void* out, std::size_t size) {
  auto* bytes = static_cast<char*>(out);
  while (size > 0) {
    const ssize_t n = pread(fd, bytes, size, static_cast<off_t>(offset));
    if (n <= 0) return false;
    bytes += n;
    offset += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Whether `size` bytes from `offset` lie inside the file, without overflowing.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  return offset <= fileSize && size <= fileSize - offset;
}

template <typename Ehdr, typename Phdr>
std::string truncationOf(int fd, std::uint64_t fileSize) {
  Ehdr header;
  if (!inside(0, sizeof header, fileSize) || !readAt(fd, 0, &header, sizeof header)) return "ELF header";
  // The loader refuses another entry size itself, from the header alone.
  if (header.e_phentsize != sizeof(Phdr)) return {};
  const std::uint64_t count = header.e_phnum;
  if (!inside(header.e_phoff, count * sizeof(Phdr), fileSize)) return "program headers";

  std::vector<Phdr> segments(count);
  if (!readAt(fd, header.e_phoff, segments.data(), count * sizeof(Phdr))) return "program headers";
  const auto loads = std::count_if(segments.begin(), segments.end(), [](const Phdr& p) { return p.p_type == PT_LOAD; });
  std::ptrdiff_t load = 0;
  for (const Phdr& p : segments) {
    if (p.p_type == PT_LOAD) {
      ++load;
      if (!inside(p.p_offset, p.p_filesz, fileSize)) return mg::format("loadable segment {} of {}", load, loads);
    } else if (p.p_type == PT_DYNAMIC && !inside(p.p_offset, p.p_filesz, fileSize)) {
      return "dynamic segment";
    }
  }
  // The loader never reads the section headers, but the linker writes them
  // last: a file cut anywhere after its mapped part loses them, and a partial
  // download is refused rather than run on luck.
  if (header.e_shoff != 0 && !inside(header.e_shoff, std::uint64_t{header.e_shnum} * header.e_shentsize, fileSize)) {
    return "section headers";
  }
  return {};
}

}  // namespace

std::string elfTruncation(int fd, std::uint64_t fileSize) {
  unsigned char ident[EI_NIDENT] = {};
  const std::uint64_t known = fileSize < EI_NIDENT ? fileSize : EI_NIDENT;
  if (known < SELFMAG || !readAt(fd, 0, ident, known)) return {};
  if (std::memcmp(ident, ELFMAG, SELFMAG) != 0) return {};
  if (known < EI_NIDENT) return "ELF header";
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  constexpr unsigned char kOwnByteOrder = ELFDATA2LSB;
#else
  constexpr unsigned char kOwnByteOrder = ELFDATA2MSB;
#endif
  if (ident[EI_DATA] != kOwnByteOrder) return {};
  switch (ident[EI_CLASS]) {
    case ELFCLASS32: return truncationOf<Elf32_Ehdr, Elf32_Phdr>(fd, fileSize);
    case ELFCLASS64: return truncationOf<Elf64_Ehdr, Elf64_Phdr>(fd, fileSize);
    default: return {};
  }
}

}  // namespace mg::mod
