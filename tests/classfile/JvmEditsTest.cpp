// Each edit on classes compiled from small Java sources, run by a real JVM
// with verification on: the new bytes must load and behave as intended.

#include <marrowgate/classfile/Edits.hpp>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

namespace mg::classfile {
namespace {
namespace fs = std::filesystem;

std::string run(const std::string& command) {
  std::string output;
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  const int status = pclose(pipe);
  if (status != 0) output += "\n(exit status " + std::to_string(status) + ")";
  return output;
}

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

class JvmEdits : public ::testing::Test {
 protected:
  // Each test compiles into a folder of its own: CTest runs them as
  // separate processes, side by side.
  void SetUp() override {
    work_ = fs::path(MG_CLASSFILE_TEST_WORK) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(work_);
    fs::create_directories(work_);
    const fs::path sources = fs::path(MG_CLASSFILE_JAVA_SOURCES) / "edits";
    std::string command = std::string(MG_JAVAC) + " -d " + work_.string();
    for (const auto& entry : fs::directory_iterator(sources)) command += " " + entry.path().string();
    compileOutput() = run(command);
    ASSERT_TRUE(fs::exists(work_ / "edits" / "Main.class")) << compileOutput();
  }

  // Reads a class of the copy, lets `edit` change it, writes it back.
  void edit(const std::string& name, const std::function<void(ClassFile&)>& change) {
    const fs::path path = work_ / (name + ".class");
    auto cls = ClassFile::read(readFile(path));
    change(cls);
    writeFile(path, cls.write());
  }

  std::string runMain() {
    return run(std::string(MG_JAVA) + " -Xverify:all -XX:-UsePerfData -Xshare:auto -cp " + work_.string() +
               " edits.Main gamedir 2>&1 | grep -v 'Options -Xverify'");
  }

  static std::string& compileOutput() {
    static std::string text;
    return text;
  }

  fs::path work_;
};

constexpr const char* kUnedited =
    "text: fixed\n"
    "Client running, game directory gamedir\n"
    "Greetings from a constant\n"
    "123456 9876543210 1.5 2.75\n"
    "call 6\n"
    "results 10 yes no 12 -1 2 0\n"
    "probe 0 0\n";

TEST_F(JvmEdits, UneditedClassesRun) { EXPECT_EQ(runMain(), kUnedited); }

TEST_F(JvmEdits, ReplacedStringsArePrinted) {
  edit("edits/Main", [](ClassFile& cls) {
    EXPECT_EQ(
        replaceInStrings(cls, "Client running, game directory ", "Client running with mods, game directory ").changed(),
        1u);
    EXPECT_EQ(replaceString(cls, "text: fixed", "text: changed").changed(), 1u);
    EXPECT_EQ(replaceInStrings(cls, "from a constant", "from the toolkit").changed(), 1u);
  });
  std::string expected = kUnedited;
  expected.replace(expected.find("text: fixed"), 11, "text: changed");
  expected.replace(expected.find("Client running"), 14, "Client running with mods");
  expected.replace(expected.find("from a constant"), 15, "from the toolkit");
  EXPECT_EQ(runMain(), expected);
}

TEST_F(JvmEdits, ReplacedNumbersArePrinted) {
  edit("edits/Main", [](ClassFile& cls) {
    EXPECT_TRUE(replaceInteger(cls, 123456, 654321));
    EXPECT_TRUE(replaceLong(cls, 9876543210L, 1234567890123L));
    EXPECT_TRUE(replaceFloat(cls, 1.5f, 0.25f));
    EXPECT_TRUE(replaceDouble(cls, 2.75, 8.5));
    EXPECT_FALSE(replaceInteger(cls, 5, 6)) << "5 is compiled inline";
  });
  std::string expected = kUnedited;
  expected.replace(expected.find("123456 9876543210 1.5 2.75"), 26, "654321 1234567890123 0.25 8.5");
  EXPECT_EQ(runMain(), expected);
}

TEST_F(JvmEdits, RedirectedCallReachesTheNewTarget) {
  edit("edits/Main", [](ClassFile& cls) {
    EXPECT_EQ(redirectMember(cls, {RefKind::Method, "edits/Calls", "original", "(I)I"},
                             {RefKind::Method, "edits/Calls", "replacement", "(I)I"})
                  .changed(),
              1u);
  });
  std::string expected = kUnedited;
  expected.replace(expected.find("call 6"), 6, "call 500");
  EXPECT_EQ(runMain(), expected);
}

TEST_F(JvmEdits, EntryCallsAreMadeAndVerified) {
  edit("edits/Counted", [](ClassFile& cls) {
    for (std::size_t m = 0; m < cls.methods().size(); ++m) {
      const bool constructor = cls.memberName(cls.methods()[m]) == "<init>";
      const EntryCall call{"edits/Probe", "hit", constructor ? "()V" : "(Ljava/lang/Object;)V"};
      EXPECT_TRUE(insertEntryCall(cls, m, call)) << cls.memberName(cls.methods()[m]);
    }
  });
  std::string expected = kUnedited;
  // Eight calls into Counted; sum and both guarded calls have a receiver.
  expected.replace(expected.find("probe 0 0"), 9, "probe 8 3");
  EXPECT_EQ(runMain(), expected);
}

TEST_F(JvmEdits, AddedNativeMethodAndFieldLoad) {
  edit("edits/Calls", [](ClassFile& cls) {
    EXPECT_TRUE(addMethod(cls, access::kPrivate | access::kStatic | access::kNative, "hook", "(Ljava/lang/Object;)V"));
    EXPECT_TRUE(addField(cls, access::kPrivate | access::kStatic, "state", "J"));
  });
  EXPECT_EQ(runMain(), kUnedited);
  const auto output = run(std::string(MG_JAVAP) + " -p -cp " + work_.string() + " edits.Calls");
  EXPECT_NE(output.find("private static native void hook(java.lang.Object);"), std::string::npos) << output;
  EXPECT_NE(output.find("private static long state;"), std::string::npos) << output;
}

}  // namespace
}  // namespace mg::classfile
