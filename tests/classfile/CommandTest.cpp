/*
 * Runs the command-line tool through runCommand, then checks its exit status, its summary line and
 * what it leaves on disk. Each test builds its inputs with classNamed, jarOf and writeFile inside
 * a TempFolder. That folder is made fresh by mkdtemp and removed on destruction, so a check on the
 * folder's contents sees only what one run wrote. lastLine takes the closing summary line, which
 * the tests compare word for word.
 */
#include "CommandFixtures.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace mg::classfile::test {
namespace {
namespace fs = std::filesystem;

struct TempFolder {
  TempFolder() {
    // mkdtemp overwrites the trailing XXXXXX in place, so it needs a writable buffer; that is why
    // the pattern is a local string passed through data().
    std::string pattern = (fs::temp_directory_path() / "mg-command-XXXXXX").string();
    path = ::mkdtemp(pattern.data());
  }
  ~TempFolder() {
    // The error_code overload of remove_all reports failure instead of throwing, so the destructor
    // cannot throw.
    std::error_code ec;
    fs::remove_all(path, ec);
  }
  fs::path path;
};

// Trailing newlines are skipped before the search. For "a\nb\n\n", end is 2 and start is 1, so the
// result is "b". Output that is empty or holds only newlines gives an empty string, and output
// with no newline is returned whole.
std::string lastLine(const std::string& output) {
  const auto end = output.find_last_not_of('\n');
  if (end == std::string::npos) return {};
  const auto start = output.rfind('\n', end);
  return output.substr(start == std::string::npos ? 0 : start + 1,
                       end - (start == std::string::npos ? 0 : start + 1) + 1);
}

TEST(EntryCallCommand, WritesNothingOutsideItsFolderWhateverTheClassNames) {
  TempFolder root;
  fs::create_directories(root.path / "in");
  std::ofstream(root.path / "victim.txt") << "precious";
  // Each of the first four loose names tries to leave the out folder in a different way; only
  // good/Kept names a place inside it.
  writeFile(root.path / "in/1.class", classNamed("../victim.txt"));
  // The explicit length 14 keeps the trailing NUL in the name; built from the literal alone, the
  // string would stop before it.
  writeFile(root.path / "in/2.class", classNamed(std::string("../victim.txt\0", 14)));
  writeFile(root.path / "in/3.class", classNamed((root.path / "absolute").string()));
  writeFile(root.path / "in/4.class", classNamed("good/Kept"));
  // The jar's entry is named x.class, but the class inside it names a parent folder, so the check
  // must use the class name rather than the entry name.
  writeFile(root.path / "in/5.jar", jarOf({{"x.class", classNamed("../fromjar"), true}}));

  const auto run =
      runCommand({"entry-call", (root.path / "in").string(), (root.path / "out").string(), "acme/Probe.hit:()V"});
  EXPECT_EQ(run.status, 1) << run.output;
  // Five classes are the four loose ones plus the jar's one; all but good/Kept are refused, so 4
  // are not written and the run exits with 1.
  EXPECT_EQ(lastLine(run.output), "5 classes, 0 methods changed, 0 refused, 4 not written") << run.output;
  EXPECT_NE(run.output.find("1.class: not written: the class name has a '..' segment"), std::string::npos)
      << run.output;
  EXPECT_NE(run.output.find("5.jar!x.class: not written:"), std::string::npos) << run.output;
  std::ifstream victim(root.path / "victim.txt");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(victim), {}), "precious");
  EXPECT_TRUE(fs::exists(root.path / "out/good/Kept.class"));
  // Anything at the root besides these three entries, such as an "absolute" or "fromjar" file,
  // would mean a write escaped the out folder.
  for (const auto& entry : fs::directory_iterator(root.path)) {
    const auto name = entry.path().filename().string();
    EXPECT_TRUE(name == "in" || name == "out" || name == "victim.txt") << name;
  }
}

// One exit rule for every command: nothing to work on is a failure, whether
// the path is an empty folder or a jar without classes.
TEST(ClassFileCommand, EveryCommandFailsOnAPathHoldingNoClass) {
  TempFolder root;
  fs::create_directories(root.path / "empty");
  // The jar holds only a manifest, so it is a readable archive that has no class in it.
  writeFile(root.path / "none.jar", jarOf({{"META-INF/MANIFEST.MF", {'x'}}}));
  for (const auto& input : {root.path / "empty", root.path / "none.jar"}) {
    for (const auto& args : std::vector<std::vector<std::string>>{
             {"roundtrip", input.string()},
             {"dump", input.string()},
             {"entry-call", input.string(), (root.path / "out").string(), "acme/Probe.hit:()V"},
             {"exit-call", input.string(), (root.path / "out").string(), "acme/Hooks.exit"},
             {"entry-guard", input.string(), (root.path / "out").string(), "acme/Flags.off"}}) {
      const auto run = runCommand(args);
      EXPECT_EQ(run.status, 1) << args[0] << " " << input << "\n" << run.output;
      EXPECT_NE(run.output.find(input.string() + ": no class found"), std::string::npos) << run.output;
    }
  }
  // A class beside an empty path does not make up for it.
  writeFile(root.path / "One.class", classNamed("One"));
  EXPECT_EQ(runCommand({"roundtrip", (root.path / "One.class").string(), (root.path / "empty").string()}).status, 1);
  // The same class alone succeeds, so the failure above comes from the empty folder and not from
  // the class.
  EXPECT_EQ(runCommand({"roundtrip", (root.path / "One.class").string()}).status, 0);
}

TEST(ClassFileCommand, CodeEditsTakeAMemberInTheFormOwnerDotName) {
  TempFolder root;
  writeFile(root.path / "One.class", classNamed("One"));
  // The forms lack a dot, lack a name, lack an owner, write the owner with dots, or add a
  // descriptor. entry-call takes a descriptor, but exit-call does not.
  for (const char* member : {"acme/Hooks", "acme/Hooks.", ".exit", "acme.Hooks.exit", "acme/Hooks.exit:(I)I"}) {
    const auto run = runCommand({"exit-call", root.path.string(), (root.path / "out").string(), member});
    // Status 2 marks a malformed argument, which is kept apart from status 1, used when the work
    // itself fails.
    EXPECT_EQ(run.status, 2) << member << "\n" << run.output;
  }
  const auto run = runCommand({"entry-guard", root.path.string(), (root.path / "out").string(), "acme/Flags.off"});
  EXPECT_EQ(run.status, 0) << run.output;
  // A well-formed member with nothing to change still exits with 0, unlike a path with no class.
  EXPECT_EQ(lastLine(run.output), "1 classes, 0 methods changed, 0 refused, 0 not written") << run.output;
}

// Names come from the class file: an escape sequence in one must not reach
// the terminal of whoever looks at the class.
TEST(DumpCommand, PrintsNamesWithTheirControlCharactersEscaped) {
  TempFolder root;
  // Both the class name and the field name passed to classNamed carry control bytes, and the field
  // name also ends in a newline.
  writeFile(root.path / "Evil.class", classNamed("evil\x1b]0;pwned\x07/C", "f\x1b[2J\n"));
  const auto run = runCommand({"dump", (root.path / "Evil.class").string()});
  EXPECT_EQ(run.status, 0) << run.output;
  // Not one raw escape byte may remain anywhere in the output.
  EXPECT_EQ(run.output.find('\x1b'), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("class evil\\x1b]0;pwned\\x07/C\n"), std::string::npos) << run.output;
  // The field line shows its access flags, then its name with each control byte escaped as \x plus
  // hex and the newline as \n, then its type.
  EXPECT_NE(run.output.find("0x0002 f\\x1b[2J\\n:I\n"), std::string::npos) << run.output;
}

}  // namespace
}  // namespace mg::classfile::test
