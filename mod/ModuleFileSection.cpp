/*
 * Finds a named section in an ELF or PE file by reading only its headers, its section table and,
 * for ELF, the section name strings. findFileSection picks the format from the first six bytes.
 * findElf and findPe then walk their own layouts with little-endian field reads and pass a match
 * to located for the bounds and size checks. An empty result means no such section or an unusable
 * layout. found with an error means the section exists but cannot be read.
 */
#include "mod/ModuleFileSection.hpp"

#include <cstring>
#include <vector>

#include "marrowgate/format.hpp"

namespace mg::mod {

namespace {

// Whether `size` bytes from `offset` lie inside a file of `fileSize` bytes,
// without overflowing.
bool inside(std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  // For a 100-byte file, offset 90 with size 20 fails because 20 > 100 - 90, and no sum is ever
  // formed.
  return offset <= fileSize && size <= fileSize - offset;
}

// Little-endian fields, whatever this machine's byte order.
std::uint64_t field(const unsigned char* p, std::size_t width) {
  std::uint64_t value = 0;
  // Builds from the last byte down, so bytes 0x34 0x12 with width 2 give 0x1234.
  for (std::size_t i = width; i-- > 0;) value = (value << 8) | p[i];
  return value;
}

bool readInside(const ByteSource& file, std::uint64_t offset, std::uint64_t count, std::vector<unsigned char>& out) {
  if (!inside(offset, count, file.size)) return false;
  out.resize(static_cast<std::size_t>(count));
  return count == 0 || file.read(offset, out.data(), out.size());
}

FileSection located(std::string_view name, std::uint64_t offset, std::uint64_t size, std::uint64_t fileSize) {
  FileSection s{true, offset, size, {}};
  // The bounds test comes first, so a section that is both too large and out of bounds is reported
  // as out of bounds.
  if (!inside(offset, size, fileSize)) {
    s.error = mg::format("section {} ({} bytes at offset {}) runs past the end of the file ({} bytes)", name, size,
                         offset, fileSize);
  } else if (size > kMaxReadSectionBytes) {
    s.error =
        mg::format("section {} at offset {} holds {} bytes, more than {}", name, offset, size, kMaxReadSectionBytes);
  }
  return s;
}

struct ElfLayout {
  std::size_t shoff, shentsize, shnum, shstrndx;  // offsets of the header's fields
  std::size_t addressWidth;
  std::size_t headerSize;
  // Offsets within a section header.
  std::size_t type, offset, size, link;
};
// Header offsets of e_shoff, e_shentsize, e_shnum and e_shstrndx, then the address width and
// header size, then the sh_type, sh_offset, sh_size and sh_link offsets within an entry.
constexpr ElfLayout kElf32{0x20, 0x2E, 0x30, 0x32, 4, 0x34, 4, 0x10, 0x14, 0x18};
constexpr ElfLayout kElf64{0x28, 0x3A, 0x3C, 0x3E, 8, 0x40, 4, 0x18, 0x20, 0x28};
constexpr std::uint32_t kShtNobits = 8;
constexpr std::uint64_t kShnXindex = 0xFFFF;

FileSection findElf(const ByteSource& file, std::string_view name, const ElfLayout& l) {
  const std::uint64_t fileSize = file.size;
  std::vector<unsigned char> header;
  if (!readInside(file, 0, l.headerSize, header)) return {};
  const std::uint64_t shoff = field(&header[l.shoff], l.addressWidth);
  const std::uint64_t entsize = field(&header[l.shentsize], 2);
  std::uint64_t count = field(&header[l.shnum], 2);
  std::uint64_t names = field(&header[l.shstrndx], 2);
  // An entry too short to hold sh_link would let the field reads below run past it, so such a
  // table is treated as absent.
  if (shoff == 0 || entsize < l.link + 4) return {};
  std::vector<unsigned char> entry;
  // Past 0xFF00 sections the real count and string table index sit in section 0.
  if (count == 0 || names == kShnXindex) {
    if (!readInside(file, shoff, entsize, entry)) return {};
    if (count == 0) count = field(&entry[l.size], l.addressWidth);
    if (names == kShnXindex) names = field(&entry[l.link], 4);
  }
  // Requiring count <= fileSize / entsize keeps count * entsize from overflowing, and names <
  // count keeps the string table's entry inside `table`.
  if (count == 0 || names >= count || count > fileSize / entsize || !inside(shoff, count * entsize, fileSize)) {
    return {};
  }
  std::vector<unsigned char> table;
  if (!readInside(file, shoff, count * entsize, table)) return {};
  const unsigned char* strtab = &table[names * entsize];
  std::vector<unsigned char> strings;
  if (!readInside(file, field(strtab + l.offset, l.addressWidth), field(strtab + l.size, l.addressWidth), strings)) {
    return {};
  }
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* s = &table[i * entsize];
    const std::uint64_t nameAt = field(s, 4);
    if (nameAt >= strings.size() || strings.size() - nameAt < name.size() + 1) continue;
    // The NUL test rejects longer names that share the prefix, such as mgdecl2 when looking for
    // mgdecl.
    if (std::memcmp(&strings[nameAt], name.data(), name.size()) != 0 || strings[nameAt + name.size()] != 0) continue;
    const std::uint64_t offset = field(s + l.offset, l.addressWidth);
    const std::uint64_t size = field(s + l.size, l.addressWidth);
    // A NOBITS section has an offset but no bytes in the file.
    if (field(s + l.type, 4) == kShtNobits) {
      return {true, offset, size, mg::format("section {} takes no room in the file", name)};
    }
    return located(name, offset, size, fileSize);
  }
  return {};
}

constexpr std::uint64_t kPeSectionHeaderSize = 40;

FileSection findPe(const ByteSource& file, std::string_view name) {
  const std::uint64_t fileSize = file.size;
  if (name.size() > 8) return {};
  std::vector<unsigned char> bytes;
  if (!readInside(file, 0x3C, 4, bytes)) return {};
  const std::uint64_t pe = field(bytes.data(), 4);
  // Signature and file header: 4 + 20 bytes.
  if (!readInside(file, pe, 24, bytes) || std::memcmp(bytes.data(), "PE\0\0", 4) != 0) return {};
  // After the 4-byte signature, offset 2 of the file header holds NumberOfSections and offset 16
  // holds SizeOfOptionalHeader; the section table follows the optional header.
  const std::uint64_t count = field(&bytes[6], 2);
  const std::uint64_t table = pe + 24 + field(&bytes[20], 2);
  if (!readInside(file, table, count * kPeSectionHeaderSize, bytes)) return {};
  // PE names are 8 bytes padded with NULs, so all 8 bytes are compared and a longer name with the
  // same start does not match.
  char wanted[8] = {};
  std::memcpy(wanted, name.data(), name.size());
  for (std::uint64_t i = 0; i < count; ++i) {
    const unsigned char* s = &bytes[i * kPeSectionHeaderSize];
    if (std::memcmp(s, wanted, sizeof wanted) != 0) continue;
    const std::uint64_t virtualSize = field(s + 8, 4);
    const std::uint64_t rawSize = field(s + 16, 4);
    const std::uint64_t offset = field(s + 20, 4);
    // The raw size is padded to the file alignment; what lies past the
    // virtual size is padding, and what the raw data lacks of it is zeros.
    const std::uint64_t size = virtualSize != 0 && virtualSize < rawSize ? virtualSize : rawSize;
    if (size == 0) return {true, offset, 0, mg::format("section {} takes no room in the file", name)};
    return located(name, offset, size, fileSize);
  }
  return {};
}

}  // namespace

FileSection findFileSection(const ByteSource& file, std::string_view name) {
  unsigned char ident[6] = {};
  if (file.size < sizeof ident || !file.read(0, ident, sizeof ident)) return {};
  if (std::memcmp(ident,
                  "\x7F"
                  "ELF",
                  4) == 0) {
    if (ident[5] != 1) return {};  // big-endian: no module of this loader
    // ident[4] is the ELF class: 1 is 32-bit and 2 is 64-bit.
    if (ident[4] == 1) return findElf(file, name, kElf32);
    if (ident[4] == 2) return findElf(file, name, kElf64);
    return {};
  }
  if (ident[0] == 'M' && ident[1] == 'Z') return findPe(file, name);
  return {};
}

}  // namespace mg::mod
