/*
 * Tests the class path check internalNameProblem and the ClassOutput writer, which stores a class
 * as name plus .class below a root folder and reports failure as a non-empty string. Each writer
 * test builds a fresh temporary tree and plants a victim file outside out/. It then checks that no
 * way of naming or linking lets a write reach that file, while a root that is itself a link is
 * followed.
 */
#include "ClassOutput.hpp"

#include "CommandFixtures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mg::classfile::tool {
namespace {
namespace fs = std::filesystem;

// mkdtemp replaces the XXXXXX in the buffer in place and creates a uniquely named folder; the
// destructor removes it with an error_code so it never throws.
struct TempFolder {
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "mg-classout-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

std::string contentOf(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(InternalName, RefusesEveryNameThatIsNotAClassPath) {
  for (const std::string& name :
       std::vector<std::string>{"", "/abs/x", "../x", "a/../x", "a/./x", "..", "a//b", "a/", "a.b", "a;", "[La;",
                                std::string("victim.txt\0", 11), std::string("a\0/b", 4)}) {
    EXPECT_NE(internalNameProblem(name), "") << '"' << name << '"';
  }
  // The literal is split before de because a hex escape would otherwise swallow d and e as further
  // hex digits.
  for (const std::string& name : std::vector<std::string>{"C", "a/b/C", "a/b/C$1", "module-info",
                                                          "\xc3\xbcn\xc3\xaf/C\xc3\xb6"
                                                          "de"}) {
    EXPECT_EQ(internalNameProblem(name), "") << name;
  }
}

TEST(ClassOutput, WritesTheClassUnderItsInternalName) {
  TempFolder root;
  const ClassOutput out(root.path / "out");
  EXPECT_EQ(out.write("a/b/C", {0xCA, 0xFE}), "");
  EXPECT_EQ(contentOf(root.path / "out/a/b/C.class"), "\xCA\xFE");
  EXPECT_EQ(out.write("a/b/C", {0x01}), "") << "an existing class file is replaced";
  EXPECT_EQ(contentOf(root.path / "out/a/b/C.class"), "\x01");
}

TEST(ClassOutput, RefusesNamesThatWouldLeaveTheFolder) {
  TempFolder root;
  fs::create_directories(root.path / "out");
  std::ofstream(root.path / "victim.txt") << "precious";
  const ClassOutput out(root.path / "out");
  // A NUL ends the path early in a system call; in modified UTF-8 it is C0 80.
  for (const std::string& name :
       std::vector<std::string>{"../victim.txt", (root.path / "victim").string(), std::string("../victim.txt\0", 14),
                                "../victim.txt\xc0\x80"}) {
    EXPECT_NE(out.write(name, {0xCA, 0xFE}), "") << name;
  }
  EXPECT_EQ(contentOf(root.path / "victim.txt"), "precious");
  // Two entries in the whole tree means no refused write created anything, not even a folder.
  EXPECT_EQ(std::distance(fs::recursive_directory_iterator(root.path), {}), 2) << "only out/ and victim.txt";
}

TEST(ClassOutput, RefusesLinksBelowTheFolderThatLeadOut) {
  TempFolder root;
  fs::create_directories(root.path / "out");
  fs::create_directories(root.path / "elsewhere");
  std::ofstream(root.path / "victim.txt") << "precious";
  // A folder link, a file link and a hard link under out/ all lead outside it; each write through
  // them must fail without touching the target.
  fs::create_directory_symlink(root.path / "elsewhere", root.path / "out/a");
  fs::create_symlink(root.path / "victim.txt", root.path / "out/Linked.class");
  fs::create_hard_link(root.path / "victim.txt", root.path / "out/Hard.class");
  const ClassOutput out(root.path / "out");

  EXPECT_NE(out.write("a/C", {0xCA}), "");
  EXPECT_NE(out.write("Linked", {0xCA}), "");
  EXPECT_NE(out.write("Hard", {0xCA}), "");
  EXPECT_TRUE(fs::is_empty(root.path / "elsewhere"));
  EXPECT_EQ(contentOf(root.path / "victim.txt"), "precious");
}

TEST(ClassOutput, FollowsTheFolderItselfWhenItIsALink) {
  TempFolder root;
  fs::create_directories(root.path / "real");
  fs::create_directory_symlink(root.path / "real", root.path / "out");
  EXPECT_EQ(ClassOutput(root.path / "out").write("p/C", {0xCA}), "");
  EXPECT_TRUE(fs::exists(root.path / "real/p/C.class"));
}

}  // namespace
}  // namespace mg::classfile::tool
