#include "mod/PeSectionWin.hpp"

#include <windows.h>

#include <cstring>

namespace mg::mod {

PeSection findPeSection(const void* module, const char* name) noexcept {
  if (module == nullptr) return {};
  const auto* base = static_cast<const unsigned char*>(module);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  if (dos->e_magic != IMAGE_DOS_SIGNATURE) return {};
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
  if (nt->Signature != IMAGE_NT_SIGNATURE) return {};

  // Section names are 8 bytes, 0-padded; a longer name would be lost in the
  // image (the table then holds an offset into a string table).
  char wanted[IMAGE_SIZEOF_SHORT_NAME] = {};
  for (std::size_t i = 0; i < sizeof wanted && name[i] != '\0'; ++i) wanted[i] = name[i];
  const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(nt);
  for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i, ++section) {
    if (std::memcmp(section->Name, wanted, sizeof wanted) != 0) continue;
    return {base + section->VirtualAddress, section->Misc.VirtualSize};
  }
  return {};
}

}  // namespace mg::mod
