#pragma once
#include <cstdint>
#include <string>

namespace mg::mod {

// What of the ELF file open as `fd` (`fileSize` bytes long) lies past its end
// although the system loader would map and touch it: "ELF header", "program
// headers", "loadable segment 2 of 4" or "dynamic segment". Touching a mapped
// page past the end of a file raises SIGBUS inside the loader, which takes the
// whole process down, so a file cut short must be refused before it is opened.
// A file whose mapped part is whole but whose section headers (written last)
// are cut off is refused too ("section headers"): it is a partial download.
// Empty when all of it is inside the file, and for a file that is not an ELF
// file of either class in this machine's byte order: the loader refuses those
// itself, from what it reads, before it maps anything.
std::string elfTruncation(int fd, std::uint64_t fileSize);

}  // namespace mg::mod
