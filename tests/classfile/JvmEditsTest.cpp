// Each edit on classes compiled from small Java sources, run by a real JVM
// with verification on: the new bytes must load and behave as intended.

#include <marrowgate/classfile/Edits.hpp>

#include "CompiledJava.hpp"

namespace mg::classfile {
namespace {

class JvmEdits : public CompiledJava {
 protected:
  void SetUp() override { compile("edits", "edits/Main"); }
  void expectMain(const std::string& expected) { expectOutput("edits.Main", expected, "gamedir"); }
};

constexpr const char* kUnedited =
    "text: fixed\n"
    "Client running, game directory gamedir\n"
    "Greetings from a constant\n"
    "123456 9876543210 1.5 2.75\n"
    "call 6\n"
    "results 10 yes no 12 -1 2 0\n"
    "probe 0 0\n";

TEST_F(JvmEdits, UneditedClassesRun) { expectMain(kUnedited); }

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
  expectMain(expected);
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
  expectMain(expected);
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
  expectMain(expected);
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
  expectMain(expected);
}

TEST_F(JvmEdits, AddedNativeMethodAndFieldLoad) {
  edit("edits/Calls", [](ClassFile& cls) {
    EXPECT_TRUE(addMethod(cls, access::kPrivate | access::kStatic | access::kNative, "hook", "(Ljava/lang/Object;)V"));
    EXPECT_TRUE(addField(cls, access::kPrivate | access::kStatic, "state", "J"));
  });
  expectMain(kUnedited);
  const auto output = runCommand(std::string(MG_JAVAP) + " -p -cp " + work_.string() + " edits.Calls");
  EXPECT_NE(output.find("private static native void hook(java.lang.Object);"), std::string::npos) << output;
  EXPECT_NE(output.find("private static long state;"), std::string::npos) << output;
}

}  // namespace
}  // namespace mg::classfile
