/*
 * Checks LoadModLibrary, LoadModSymbol, CloseModLibrary and LastModLibraryError against fixture
 * modules named by the MGFX_PATH_ macros. It covers how the global flag decides whether later
 * modules can bind to a module's symbols and that the system loader's reason reaches the caller.
 * It also checks that some paths are refused before the system loader is called: empty paths,
 * paths with an embedded NUL, missing files, files that are not regular, and truncated or forged
 * ELF files. Every refusal returns null and leaves a reason that LastModLibraryError hands back
 * once.
 */
#include <elf.h>
#include <sys/stat.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mod/LoadLibrary.hpp"
#include "tests/support/TempDir.hpp"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::StartsWith;
using namespace mg::mod;

using AskFn = int (*)();

TEST(LoadModLibrary, GlobalFlagDecidesWhetherLaterModulesSeeTheSymbols) {
  // Opened without the global flag, the provider's symbols stay hidden, so the consumer fails on
  // the unresolved mgfxGlobalAnswer.
  void* local = LoadModLibrary(MGFX_PATH_GLOBAL_PROVIDER, false);
  ASSERT_NE(local, nullptr) << LastModLibraryError();
  EXPECT_EQ(LoadModLibrary(MGFX_PATH_GLOBAL_CONSUMER, false), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("mgfxGlobalAnswer"));
  EXPECT_TRUE(CloseModLibrary(local));

  void* global = LoadModLibrary(MGFX_PATH_GLOBAL_PROVIDER, true);
  ASSERT_NE(global, nullptr) << LastModLibraryError();
  // Now the provider was opened global, so the consumer binds to it and its mgfxAskProvider
  // returns the provider's 42.
  void* consumer = LoadModLibrary(MGFX_PATH_GLOBAL_CONSUMER, false);
  ASSERT_NE(consumer, nullptr) << LastModLibraryError();
  auto ask = reinterpret_cast<AskFn>(LoadModSymbol(consumer, "mgfxAskProvider"));
  ASSERT_NE(ask, nullptr);
  EXPECT_EQ(ask(), 42);
  EXPECT_TRUE(CloseModLibrary(consumer));
  EXPECT_TRUE(CloseModLibrary(global));
}

TEST(LoadModLibrary, UnresolvedSymbolFailsAtOpenWithTheLoadersReason) {
  EXPECT_EQ(LoadModLibrary(MGFX_PATH_UNRESOLVED, false), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("mgfxNowhere"));
  // Reading the reason consumes it.
  EXPECT_EQ(LastModLibraryError(), "");
}

TEST(LoadModLibrary, RefusesPathsThatNameNoModule) {
  mg::test::TempDir dir;
  const std::string missing = (dir / "missing.mgmod").string();
  struct Case {
    std::string path;
    std::string reason;
  };
  // For a missing file the reason includes the path itself.
  const Case cases[] = {
      {missing, missing},
      // dlopen("") would hand back the main program.
      {"", "empty module path"},
      {std::string(MGFX_PATH_NO_SECTION) + std::string(1, '\0') + "x", "NUL"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(LoadModLibrary(c.path, false), nullptr) << c.path;
    EXPECT_THAT(LastModLibraryError(), HasSubstr(c.reason)) << c.path;
  }
}

// A module cut short (a partial download) would be mapped past the end of its
// file, and the loader would die of SIGBUS touching it: refused first.
TEST(LoadModLibrary, RefusesAModuleCutShort) {
  mg::test::TempDir dir;
  const std::string whole = mg::test::readFile(MGFX_PATH_SINGLE_A);
  // Every cut below must be shorter than the whole file.
  ASSERT_GT(whole.size(), 20000u);
  struct Case {
    std::size_t length;
    std::string reason;
  };
  // Longer cuts reach further into the file, and each reason names the first part found missing.
  // At 20000 bytes only the prefix is checked, since which part is cut there depends on the
  // fixture's layout.
  const Case cases[] = {
      {10, "truncated (ELF header)"},
      {40, "truncated (ELF header)"},
      {100, "truncated (program headers)"},
      {1000, "truncated (loadable segment 1 of "},
      {3000, "truncated (loadable segment 1 of "},
      {20000, "truncated ("},
      // Everything mapped is there, but the section headers, written last, are not.
      {whole.size() - 1, "truncated (section headers)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const fs::path cut = dir / ("cut" + std::to_string(c.length) + ".mgmod");
    mg::test::writeFile(cut, whole.substr(0, c.length));
    EXPECT_EQ(LoadModLibrary(cut.string(), false), nullptr);
    EXPECT_THAT(LastModLibraryError(), StartsWith(c.reason));
  }
}

// ELF headers of either class whose segments reach past the end of the file.
template <typename Ehdr, typename Phdr>
std::string elfWithSegments(unsigned char elfClass, const std::vector<Phdr>& segments) {
  // Builds a minimal little-endian shared-object header with the program headers right after it.
  // Zero-padding to 4096 bytes makes the file exactly 4096 long, so a segment of offset 0 and size
  // 4096 fits and anything reaching further ends past the file.
  Ehdr header{};
  std::memcpy(header.e_ident, ELFMAG, SELFMAG);
  header.e_ident[EI_CLASS] = elfClass;
  header.e_ident[EI_DATA] = ELFDATA2LSB;
  header.e_ident[EI_VERSION] = EV_CURRENT;
  header.e_type = ET_DYN;
  header.e_version = EV_CURRENT;
  header.e_phoff = sizeof(Ehdr);
  header.e_ehsize = sizeof(Ehdr);
  header.e_phentsize = sizeof(Phdr);
  // Narrowed to the header field's own type, which is the same in both classes.
  header.e_phnum = static_cast<decltype(header.e_phnum)>(segments.size());
  std::string bytes(reinterpret_cast<const char*>(&header), sizeof header);
  bytes.append(reinterpret_cast<const char*>(segments.data()), segments.size() * sizeof(Phdr));
  bytes.resize(4096, '\0');
  return bytes;
}

template <typename Phdr>
Phdr segment(decltype(Phdr::p_type) type, decltype(Phdr::p_offset) offset, decltype(Phdr::p_filesz) size) {
  // Memory size equals file size, so only the file extent decides the outcome.
  Phdr p{};
  p.p_type = type;
  p.p_offset = offset;
  p.p_filesz = size;
  p.p_memsz = size;
  return p;
}

template <typename Ehdr, typename Phdr>
void expectRefusedSegments(unsigned char elfClass) {
  mg::test::TempDir dir;
  struct Case {
    std::vector<Phdr> segments;
    std::string reason;
  };
  // The second load segment ends at 4096 + 100 = 4196, past the file. The dynamic segment starts
  // at 8192. Each reason also names which segment failed.
  const Case cases[] = {
      {{segment<Phdr>(PT_LOAD, 0, 4096), segment<Phdr>(PT_LOAD, 4096, 100)}, "truncated (loadable segment 2 of 2)"},
      {{segment<Phdr>(PT_LOAD, 0, 4096), segment<Phdr>(PT_DYNAMIC, 8192, 16)}, "truncated (dynamic segment)"},
      // An end that overflows must not wrap around into the file.
      {{segment<Phdr>(PT_LOAD, static_cast<decltype(Phdr::p_offset)>(~0ull) - 8, 64)},
       "truncated (loadable segment 1 of 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reason);
    const fs::path file = dir / "made.mgmod";
    mg::test::writeFile(file, elfWithSegments<Ehdr, Phdr>(elfClass, c.segments));
    EXPECT_EQ(LoadModLibrary(file.string(), false), nullptr);
    // Exact match, so the whole reason must be exactly the segment's reason.
    EXPECT_EQ(LastModLibraryError(), c.reason);
  }
}

TEST(LoadModLibrary, ChecksSegmentsOfBothElfClasses) {
  // Both classes are run because their header field widths differ.
  expectRefusedSegments<Elf32_Ehdr, Elf32_Phdr>(ELFCLASS32);
  expectRefusedSegments<Elf64_Ehdr, Elf64_Phdr>(ELFCLASS64);
}

// The loader's open() of a FIFO waits for a writer for good, holding the
// loader's lock: whatever is not a regular file is refused without the loader.
TEST(LoadModLibrary, RefusesWhatIsNotARegularFileAndFollowsSymlinks) {
  mg::test::TempDir dir;
  ASSERT_EQ(mkfifo((dir / "fifo.mgmod").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.mgmod");
  fs::create_symlink(dir / "fifo.mgmod", dir / "to-fifo.mgmod");
  fs::create_symlink(MGFX_PATH_NO_SECTION, dir / "to-module.mgmod");
  // A FIFO, a directory and a symlink to the FIFO all fail the same way, so the check applies to
  // the symlink's target.
  for (const char* name : {"fifo.mgmod", "folder.mgmod", "to-fifo.mgmod"}) {
    EXPECT_EQ(LoadModLibrary((dir / name).string(), false), nullptr) << name;
    EXPECT_EQ(LastModLibraryError(), "not a regular file") << name;
  }
  // A symlink to a real module opens, so following links is allowed as long as the target is a
  // regular file.
  void* handle = LoadModLibrary((dir / "to-module.mgmod").string(), false);
  ASSERT_NE(handle, nullptr) << LastModLibraryError();
  EXPECT_TRUE(CloseModLibrary(handle));
}

TEST(LoadModSymbol, FindsOnlyWhatTheModuleHas) {
  void* handle = LoadModLibrary(MGFX_PATH_NO_SECTION, false);
  ASSERT_NE(handle, nullptr) << LastModLibraryError();
  EXPECT_NE(LoadModSymbol(handle, "mgfxNoSection"), nullptr);
  // A name the module lacks gives null and a reason that names the symbol.
  EXPECT_EQ(LoadModSymbol(handle, "mgfxNotThere"), nullptr);
  EXPECT_THAT(LastModLibraryError(), HasSubstr("mgfxNotThere"));
  // A null handle would otherwise search the whole process.
  EXPECT_EQ(LoadModSymbol(nullptr, "malloc"), nullptr);
  EXPECT_TRUE(CloseModLibrary(handle));
  // Closing a null handle reports failure rather than succeeding.
  EXPECT_FALSE(CloseModLibrary(nullptr));
}

}  // namespace
