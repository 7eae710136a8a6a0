// Code edits on classes compiled from small Java sources, one method per
// shape of code that moving offsets can break, run with verification on by
// every JDK found: the edited classes must load and behave as intended.

#include <marrowgate/classfile/Code.hpp>
#include <marrowgate/classfile/ExitCallAndGuard.hpp>

#include "CompiledJava.hpp"
#include "tests/support/ForEachJdk.hpp"

#include <string>
#include <vector>

namespace mg::classfile {
namespace {
namespace fs = std::filesystem;

constexpr const char* kUnedited =
    "table 12 -1\n"
    "lookup thousand other\n"
    "loop 8\n"
    "span 20\n"
    "nested 3 5 -7\n"
    "finally 3 102 2\n"
    "wide 6.5 5.5\n"
    "longs 42 floats 3.0 array 3 flag true\n"
    "made 1 2\n";

class JvmCodeEdits : public CompiledJava {
 protected:
  void SetUp() override { compile("code/code", "code/Shapes"); }

  // Each method of the class that `pick` accepts is decoded, changed by
  // `change` and committed; every change must be applied.
  void editCode(const std::string& name, const std::function<bool(std::string_view)>& pick,
                const std::function<EditResult(ClassFile&, MethodCode&, std::string_view)>& change) {
    edit(name, [&](ClassFile& cls) {
      for (std::size_t m = 0; m < cls.methods().size(); ++m) {
        const std::string method(cls.memberName(cls.methods()[m]));
        if (!pick(method)) continue;
        auto decoded = MethodCode::decode(cls, m);
        ASSERT_TRUE(decoded) << decoded.error;
        const auto result = change(cls, *decoded.code, cls.memberDescriptor(cls.methods()[m]));
        ASSERT_TRUE(result) << result.reason();
        const auto committed = decoded.code->commit(cls);
        ASSERT_TRUE(committed) << committed.reason();
      }
    });
  }

  // code.Shapes must print `expected` on every JDK.
  void expectShapes(const std::string& expected) { expectOutput("code.Shapes", expected); }
};

const auto kEvery = [](std::string_view) { return true; };

// Before every return, the value about to be returned goes through Probe.exit.
EditResult exitCall(ClassFile& cls, MethodCode& code, std::string_view descriptor) {
  auto& pool = cls.constantPool();
  const auto ret = descriptor.substr(descriptor.find(')') + 1);
  CodeSequence call;
  const char* shape = "(I)I";
  switch (ret[0]) {
    case 'V': shape = "()V"; break;
    case 'J': shape = "(J)J"; break;
    case 'F': shape = "(F)F"; break;
    case 'D': shape = "(D)D"; break;
    case 'L':
    case '[': shape = "(Ljava/lang/Object;)Ljava/lang/Object;"; break;
    default: break;
  }
  call.constant(opcode::kInvokestatic, pool.addRef(Tag::Methodref, "code/Probe", "exit", shape));
  if (ret[0] == 'L') call.constant(opcode::kCheckcast, pool.addClass(ret.substr(1, ret.size() - 2)));
  if (ret[0] == '[') call.constant(opcode::kCheckcast, pool.addClass(ret));
  return code.insertBeforeReturns(call);
}

// At entry: unless Probe.off, call Probe.check; a branch to the original start.
EditResult entryCheck(ClassFile& cls, MethodCode& code, std::string_view) {
  auto& pool = cls.constantPool();
  CodeSequence check;
  check.constant(opcode::kGetstatic, pool.addRef(Tag::Fieldref, "code/Probe", "off", "Z"))
      .branch(opcode::kIfne, code.originalStart())
      .constant(opcode::kInvokestatic, pool.addRef(Tag::Methodref, "code/Probe", "check", "()V"));
  return code.insertAtEntry(check);
}

// At entry: unless Probe.off, return the zero of the return type.
EditResult entryGuard(ClassFile& cls, MethodCode& code, std::string_view descriptor) {
  CodeSequence guard;
  guard.constant(opcode::kGetstatic, cls.constantPool().addRef(Tag::Fieldref, "code/Probe", "off", "Z"))
      .branch(opcode::kIfne, code.originalStart());
  switch (descriptor[descriptor.find(')') + 1]) {
    case 'V': guard.op(opcode::kReturn); break;
    case 'J': guard.op(opcode::kLconst0).op(opcode::kLreturn); break;
    case 'F': guard.op(opcode::kFconst0).op(opcode::kFreturn); break;
    case 'D': guard.op(opcode::kDconst0).op(opcode::kDreturn); break;
    case 'L':
    case '[': guard.op(opcode::kAconstNull).op(opcode::kAreturn); break;
    default: guard.op(opcode::kIconst0).op(opcode::kIreturn); break;
  }
  return code.insertAtEntry(guard);
}

// `count` times iinc local,0: code that does nothing, three bytes each.
CodeSequence padding(std::uint16_t local, int count) {
  CodeSequence pad;
  Instruction iinc;
  iinc.opcode = opcode::kIinc;
  iinc.operand = local;
  for (int i = 0; i < count; ++i) pad.add(iinc);
  return pad;
}

TEST_F(JvmCodeEdits, UneditedShapesRun) { expectShapes(std::string(kUnedited) + "probe 0 0\n"); }

TEST_F(JvmCodeEdits, ExitCallSeesEveryReturnValue) {
  // Every method, constructors and main included; Made's constructor holds
  // an uninitialized frame, withFinally the copies javac makes of finally.
  editCode("code/Shapes", kEvery, exitCall);
  editCode("code/Shapes$Made", kEvery, exitCall);
  std::string expected = kUnedited;
  expected.replace(expected.find("table 12"), 8, "table 120");
  // main's own exit comes after its last line.
  expectShapes(expected + "probe 19 0\n");
}

TEST_F(JvmCodeEdits, EntryBranchesKeepEveryShapeVerified) {
  editCode("code/Shapes", kEvery, entryCheck);
  editCode("code/Shapes$Made", kEvery, entryCheck);
  editCode("code/Shapes$Base", kEvery, entryCheck);
  editCode("code/Shapes$Box", kEvery, entryCheck);
  expectShapes(std::string(kUnedited) + "probe 0 24\n");
}

TEST_F(JvmCodeEdits, EntryGuardReturnsZero) {
  const auto picked = [](std::string_view m) {
    return m == "table" || m == "lookup" || m == "wide" || m == "longs" || m == "loop";
  };
  editCode("code/Shapes", picked, entryGuard);
  std::string expected = kUnedited;
  expected.replace(expected.find("table 12 -1"), 11, "table 0 0");
  expected.replace(expected.find("lookup thousand other"), 21, "lookup null null");
  expected.replace(expected.find("loop 8"), 6, "loop 0");
  expected.replace(expected.find("wide 6.5 5.5"), 12, "wide 0.0 0.0");
  expected.replace(expected.find("longs 42"), 8, "longs 0");
  expectShapes(expected + "probe 0 0\n");
}

// Index of span's i++, which lies inside its loop.
std::size_t increment(const MethodCode& code) {
  for (std::size_t i = 0; i < code.items().size(); ++i) {
    const auto& item = code.items()[i];
    if (item.isInstruction() && item.opcode == opcode::kIinc && item.operand == 2) return i;
  }
  return code.items().size();
}

TEST_F(JvmCodeEdits, BranchesPushedOutOfReachAreWidened) {
  // 33,000 bytes inside span's loop: its exit test and its jump back no
  // longer reach, and the exit test's fall-through needs a frame.
  editCode(
      "code/Shapes", [](std::string_view m) { return m == "span"; },
      [](ClassFile&, MethodCode& code, std::string_view) {
        return code.insertBefore(increment(code), padding(1, 11000));
      });
  expectShapes(std::string(kUnedited) + "probe 0 0\n");
}

TEST_F(JvmCodeEdits, CodeNearTheLimitRunsAndPastItIsRefused) {
  edit("code/Shapes", [](ClassFile& cls) {
    const auto span = *cls.findMethod("span", "(I)I");
    const auto length = static_cast<int>(cls.code(cls.methods()[span])->code.size());
    // Widening the loop's two branches adds 7 bytes.
    const int fits = (65535 - length - 7) / 3;
    auto tooLong = MethodCode::decode(cls, span);
    ASSERT_TRUE(tooLong.code->insertBefore(increment(*tooLong.code), padding(1, fits + 1)));
    const auto refused = tooLong.code->commit(cls);
    EXPECT_NE(refused.reason().find("past 65,535"), std::string::npos) << refused.reason();

    auto nearLimit = MethodCode::decode(cls, span);
    ASSERT_TRUE(nearLimit.code->insertBefore(increment(*nearLimit.code), padding(1, fits)));
    ASSERT_TRUE(nearLimit.code->commit(cls));
    EXPECT_GE(cls.code(cls.methods()[span])->code.size(), 65533u);
  });
  expectShapes(std::string(kUnedited) + "probe 0 0\n");
}

TEST_F(JvmCodeEdits, GuardsReturnZeroAndConstructorsGuardAfterSuper) {
  // Guarded by Probe.on, which is set: each method returns its zero at once,
  // a constructor right after super(), so Box keeps v = 0 and Made its box.
  for (const char* name : {"code/Shapes", "code/Shapes$Made", "code/Shapes$Box"}) {
    edit(name, [](ClassFile& cls) {
      for (std::size_t m = 0; m < cls.methods().size(); ++m) {
        const auto method = cls.memberName(cls.methods()[m]);
        if (method == "main" || method == "array") continue;
        const auto guarded = insertEntryGuard(cls, m, "code/Probe", "on");
        EXPECT_TRUE(guarded) << guarded.reason();
      }
    });
  }
  expectShapes(
      "table 0 0\n"
      "lookup null null\n"
      "loop 0\n"
      "span 0\n"
      "nested 0 0 0\n"
      "finally 0 0 0\n"
      "wide 0.0 0.0\n"
      "longs 0 floats 0.0 array 3 flag false\n"
      "made 0 0\n"
      "probe 0 0\n");
}

TEST_F(JvmCodeEdits, LibraryExitCallCoversConstructors) {
  for (const char* name : {"code/Shapes", "code/Shapes$Made"}) {
    edit(name, [](ClassFile& cls) {
      for (std::size_t m = 0; m < cls.methods().size(); ++m) {
        const auto result = insertExitCall(cls, m, "code/Probe", "exit");
        EXPECT_TRUE(result) << result.reason();
      }
    });
  }
  std::string expected = kUnedited;
  expected.replace(expected.find("table 12"), 8, "table 120");
  expectShapes(expected + "probe 19 0\n");
}

TEST_F(JvmCodeEdits, ReplacedCallReachesTheNewTarget) {
  editCode(
      "code/Shapes", [](std::string_view m) { return m == "nested"; },
      [](ClassFile& cls, MethodCode& code, std::string_view) {
        // The second parseInt of the inner try: nested("1", "2") becomes 1 + 10.
        int seen = 0;
        const auto parse =
            cls.constantPool().addRef(Tag::Methodref, "java/lang/Integer", "parseInt", "(Ljava/lang/String;)I");
        for (std::size_t i = 0; i < code.items().size(); ++i) {
          const auto& item = code.items()[i];
          if (item.isInstruction() && item.opcode == opcode::kInvokestatic && item.operand == parse && ++seen == 2) {
            CodeSequence call;
            call.constant(opcode::kInvokestatic,
                          cls.constantPool().addRef(Tag::Methodref, "code/Probe", "parse", "(Ljava/lang/String;)I"));
            return code.replace(i, call);
          }
        }
        return EditResult::refused("no second parseInt");
      });
  std::string expected = kUnedited;
  expected.replace(expected.find("nested 3"), 8, "nested 11");
  expectShapes(expected + "probe 0 0\n");
}

// Java 25 constructors may run statements and branches before super(): the
// guard's place is found by following the types, not by the first call.
class JvmCodeEditsJava25 : public CompiledJava {};

TEST_F(JvmCodeEditsJava25, GuardGoesAfterASuperCallThatBranchesPrecede) {
  std::vector<test::Jdk> java25;
  for (const auto& jdk : test::installedJdks()) {
    if (jdk.feature >= 25 && fs::exists(jdk.home / "bin" / "javac")) java25.push_back(jdk);
  }
  test::forEachJdk(java25, "JDK 25 or later with javac", [&](const test::Jdk& jdk) {
    compile("code25/early", "early/Early", jdk.home / "bin" / "javac", 25);
    edit("early/Early$Child", [](ClassFile& cls) {
      const auto constructor = *cls.findMethod("<init>", "(I)V");
      const auto exit = insertExitCall(cls, constructor, "early/Early", "exit");
      EXPECT_TRUE(exit) << exit.reason();
      const auto guard = insertEntryGuard(cls, constructor, "early/Early", "on");
      EXPECT_TRUE(guard) << guard.reason();
    });
    edit("early/Early$Base", [](ClassFile& cls) {
      const auto exit = insertExitCall(cls, *cls.findMethod("<init>", "(I)V"), "early/Early", "exit");
      EXPECT_TRUE(exit) << exit.reason();
    });
    // Child returns right after super(): v is set, its own field initialiser
    // (which javac puts after super()) does not run, and only Base's exits count.
    EXPECT_EQ(run(jdk, "early.Early"), "early 6 4 seen 0 exits 2\n");
  });
}

}  // namespace
}  // namespace mg::classfile
