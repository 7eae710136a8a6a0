// libFuzzer target: the check that runs on every module file before the
// system's loader maps it. Whatever the bytes, it answers without a crash, an
// out-of-bounds read or a runaway allocation; an answer of "whole" stays so
// when bytes are appended (everything it checks lies before the end); and a
// 64-bit file it calls whole has every segment the loader maps inside the
// file, recomputed here in 128-bit arithmetic, where no sum wraps.
#include <elf.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "mod/ElfMapCheck.hpp"

namespace {

using Wide = unsigned __int128;

// The check reads a file descriptor: one in-memory file, rewritten per input.
int memoryFile() {
  static const int fd = memfd_create("module", 0);
  if (fd < 0) std::abort();
  return fd;
}

std::string check(const std::uint8_t* data, std::size_t size, std::size_t appended) {
  const int fd = memoryFile();
  if (ftruncate(fd, 0) != 0 || ftruncate(fd, static_cast<off_t>(size + appended)) != 0) std::abort();
  if (size > 0 && pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) std::abort();
  return mg::mod::elfTruncation(fd, size + appended);
}

// False when a 64-bit file of this machine's byte order maps or loads
// something past its end.
bool segmentsInside(const std::uint8_t* data, std::size_t size) {
  Elf64_Ehdr header;
  if (size < sizeof header) return true;
  std::memcpy(&header, data, sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64 ||
      header.e_ident[EI_DATA] != ELFDATA2LSB || header.e_phentsize != sizeof(Elf64_Phdr)) {
    return true;
  }
  if (Wide{header.e_phoff} + Wide{header.e_phnum} * sizeof(Elf64_Phdr) > size) return false;
  for (std::size_t i = 0; i < header.e_phnum; ++i) {
    Elf64_Phdr segment;
    std::memcpy(&segment, data + header.e_phoff + i * sizeof segment, sizeof segment);
    if ((segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC) &&
        Wide{segment.p_offset} + segment.p_filesz > size) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (!check(data, size, 0).empty()) return 0;
  if (!check(data, size, 4096).empty()) std::abort();
  if (!segmentsInside(data, size)) std::abort();
  return 0;
}
