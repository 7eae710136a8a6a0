/*
 * Checks readModuleDeclaration, which finds a module's declaration text inside a 64-bit ELF or a
 * PE file by walking section tables rather than loading the file. The Elf and Pe builders produce
 * minimal byte images holding an mgdecl section, and each test case bends one of its fields.
 * readBytes feeds those bytes in through a ByteSource reader. A second test reads fixture modules
 * from disk, including one whose declaration fails to parse, plus paths that are a directory or
 * absent.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "marrowgate/format.hpp"
#include "mod/ModuleDeclaration.hpp"
#include "tests/support/TempDir.hpp"

namespace {

using mg::mod::ByteSource;
using mg::mod::ModuleDeclaration;
using mg::mod::readModuleDeclaration;
using State = ModuleDeclaration::State;

// Its 48 bytes are the 25-byte header line, 'id doors' with its newline (9) and the version line
// (14).
const std::string kDeclaration = "marrowgate-declaration 1\nid doors\nversion 1.0.0\n";

// Writes value little-endian into width bytes at offset at, first growing the string with zero
// bytes when it is too short.
void put(std::string& bytes, std::size_t at, std::uint64_t value, std::size_t width) {
  if (bytes.size() < at + width) bytes.resize(at + width, '\0');
  for (std::size_t i = 0; i < width; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// A 64-bit ELF file with sections: none, the names, and the declaration.
struct Elf {
  std::string declaration = kDeclaration;
  std::uint64_t sizeShown = 0;  // the declaration section's size field, when not its size
  std::uint32_t type = 1;       // SHT_PROGBITS
  // When false, the header's section table offset is written as zero, so no sections can be found.
  bool sectionHeaders = true;

  std::string bytes() const {
    std::string b =
        "\x7F"
        "ELF";
    // These fill e_ident bytes 4 to 6; the header is then zero-padded to its 0x40-byte size.
    b += std::string{2, 1, 1};  // 64-bit, little-endian, version 1
    b.resize(0x40, '\0');
    // The section-name table: index 1 starts '.shstrtab' and index 11 starts 'mgdecl', the offsets
    // written into sh_name below.
    const std::string names = std::string("\0.shstrtab\0mgdecl\0", 18);
    const std::size_t namesAt = b.size();
    b += names;
    const std::size_t declAt = b.size();
    b += declaration;
    // Rounds up to a multiple of 8 before the section table, e.g. 0x40 + 18 + 48 = 130 becomes
    // 136.
    b.resize((b.size() + 7) / 8 * 8, '\0');
    const std::size_t shoff = b.size();
    // Three 64-byte section headers; the first stays all zero as ELF's null section.
    b.resize(shoff + 3 * 64, '\0');
    put(b, shoff + 64 + 0, 1, 4);  // ".shstrtab"
    put(b, shoff + 64 + 4, 3, 4);  // SHT_STRTAB
    put(b, shoff + 64 + 0x18, namesAt, 8);
    put(b, shoff + 64 + 0x20, names.size(), 8);
    put(b, shoff + 128 + 0, 11, 4);  // "mgdecl"
    put(b, shoff + 128 + 4, type, 4);
    put(b, shoff + 128 + 0x18, declAt, 8);
    put(b, shoff + 128 + 0x20, sizeShown != 0 ? sizeShown : declaration.size(), 8);
    // Writes e_shoff, then at 0x3A to 0x3E e_shentsize 64, e_shnum 3 and e_shstrndx 1, the names
    // section.
    put(b, 0x28, sectionHeaders ? shoff : 0, 8);
    put(b, 0x3A, 64, 2);
    put(b, 0x3C, 3, 2);
    put(b, 0x3E, 1, 2);
    return b;
  }
};
// The declaration's file offset: the 0x40-byte header, then the 18-byte name table.
constexpr std::uint64_t kElfDeclarationAt = 0x40 + 18;

// A PE file with one section, the declaration, padded as a linker pads it.
struct Pe {
  std::string declaration = kDeclaration;
  std::uint64_t rawSize = 0x200;
  std::uint64_t virtualSize = 0;  // when not the declaration's size
  std::uint64_t sections = 1;

  std::string bytes() const {
    std::string b = "MZ";
    // e_lfanew at 0x3C points at the PE signature placed at 0x40. The COFF header follows at 0x44
    // with machine 0x8664 and the section count.
    put(b, 0x3C, 0x40, 4);
    b.resize(0x40, '\0');
    b += std::string("PE\0\0", 4);
    put(b, 0x44, 0x8664, 2);
    put(b, 0x46, sections, 2);
    put(b, 0x54, 0, 2);  // no optional header: the section table follows
    b.resize(0x58, '\0');
    // The section header starts at 0x58: the name, then virtual size at +8, virtual address at
    // +12, raw size at +16 and raw data offset at +20.
    b += std::string("mgdecl\0\0", 8);
    put(b, 0x58 + 8, virtualSize != 0 ? virtualSize : declaration.size(), 4);
    put(b, 0x58 + 12, 0x1000, 4);
    put(b, 0x58 + 16, rawSize, 4);
    put(b, 0x58 + 20, 0x200, 4);
    // The declaration's raw data begins at 0x200 and the file is padded to 0x400, so the default
    // raw size of 0x200 ends exactly at the file's end.
    b.resize(0x200, '\0');
    b += declaration;
    b.resize(0x400, '\0');
    return b;
  }
};

ModuleDeclaration readBytes(const std::string& bytes) {
  // The bounds test compares count with the bytes left rather than adding offset and count, so
  // huge values cannot wrap. bytes is captured by reference and outlives the call.
  const ByteSource source{bytes.size(), [&bytes](std::uint64_t offset, void* out, std::size_t count) {
                            if (offset > bytes.size() || count > bytes.size() - offset) return false;
                            std::memcpy(out, bytes.data() + offset, count);
                            return true;
                          }};
  return readModuleDeclaration(source);
}

TEST(ModuleDeclaration, ReadFromElfAndPeFilesWithoutLoadingThem) {
  Elf bigElf;
  // 48 declaration bytes plus 70000 newlines give the 70048 in the expected error, over the 65536
  // limit.
  bigElf.declaration = kDeclaration + std::string(70000, '\n');
  Pe hugeTable;
  // 0xFFFF section headers cannot fit in the 0x400-byte file; this reads as no declaration rather
  // than a bad one.
  hugeTable.sections = 0xFFFF;
  Elf badDeclaration;
  badDeclaration.declaration = "marrowgate-declaration 1\nid Doors\n";
  Elf nobits;
  // Type 8 is SHT_NOBITS, a section with no bytes in the file.
  nobits.type = 8;
  Elf pastEnd;
  pastEnd.sizeShown = 1 << 20;
  Elf noHeaders;
  noHeaders.sectionHeaders = false;
  Pe rawPastEnd;
  // A raw size of 0x10000 starting at offset 0x200 reaches past the 0x400-byte file.
  rawPastEnd.rawSize = 0x10000;
  rawPastEnd.virtualSize = 0x10000;
  // Invalid means a declaration section was found but cannot be used, while Undeclared means none
  // was found. Offset 28 past the declaration's start is where 'Doors' begins, after the header
  // line and 'id '.
  const struct {
    const char* what;
    std::string bytes;
    State state;
    std::string error;
  } cases[] = {
      {"ELF", Elf{}.bytes(), State::Declared, ""},
      {"PE", Pe{}.bytes(), State::Declared, ""},
      {"ELF, declaration that does not parse", badDeclaration.bytes(), State::Invalid,
       mg::format("declaration at offset {}: the id 'Doors'", kElfDeclarationAt + 28)},
      {"ELF, section of no room", nobits.bytes(), State::Invalid, "section mgdecl takes no room in the file"},
      {"ELF, section past the end", pastEnd.bytes(), State::Invalid, "runs past the end of the file"},
      {"ELF, section too large", bigElf.bytes(), State::Invalid, "holds 70048 bytes, more than 65536"},
      {"PE, raw data past the end", rawPastEnd.bytes(), State::Invalid, "runs past the end of the file"},
      {"ELF without section headers", noHeaders.bytes(), State::Undeclared, ""},
      {"PE whose section table runs past the end", hugeTable.bytes(), State::Undeclared, ""},
      {"neither", "#!/bin/sh\necho hello\n", State::Undeclared, ""},
      {"empty", "", State::Undeclared, ""},
  };
  for (const auto& c : cases) {
    const ModuleDeclaration read = readBytes(c.bytes);
    // The read error is streamed with each failure, so a wrong state shows its cause.
    EXPECT_EQ(read.state, c.state) << c.what << ": " << read.error;
    if (c.state == State::Invalid) {
      EXPECT_NE(read.error.find(c.error), std::string::npos) << c.what << ": " << read.error;
    }
    if (c.state == State::Declared) {
      EXPECT_EQ(read.declaration->id, "doors") << c.what;
    }
  }
}

// Fixtures built with the declaration macro carry a real section; doors also records one optional
// need.
TEST(ModuleDeclaration, ModulesBuiltWithTheMacroAreDeclared) {
  const auto doors = readModuleDeclaration(std::filesystem::path(MGFX_PATH_DECLARED_DOORS));
  ASSERT_EQ(doors.state, State::Declared) << doors.error;
  EXPECT_EQ(doors.declaration->id, "doors");
  EXPECT_EQ(doors.declaration->version.text(), "1.0.0");
  ASSERT_EQ(doors.declaration->needs.size(), 1u);
  EXPECT_EQ(doors.declaration->needs[0].range.text(), ">=1.2.0 <2.0.0");
  ASSERT_EQ(doors.declaration->optional.size(), 1u);
  // Linked with unused sections dropped.
  EXPECT_EQ(readModuleDeclaration(std::filesystem::path(MGFX_PATH_DECLARED_SOUNDS)).state, State::Declared);
  EXPECT_EQ(readModuleDeclaration(std::filesystem::path(MGFX_PATH_SINGLE_A)).state, State::Undeclared);
  const auto malformed = readModuleDeclaration(std::filesystem::path(MGFX_PATH_DECLARED_MALFORMED));
  EXPECT_EQ(malformed.state, State::Invalid);
  EXPECT_NE(malformed.error.find("the id 'Broken' is not"), std::string::npos) << malformed.error;
  // Not a regular file: left to the loader's own checks, never opened here.
  mg::test::TempDir dir;
  EXPECT_EQ(readModuleDeclaration(dir.path()).state, State::Undeclared);
  EXPECT_EQ(readModuleDeclaration(dir / "missing.mgmod").state, State::Undeclared);
}

}  // namespace
