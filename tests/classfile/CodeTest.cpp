#include "SampleClass.hpp"

#include <marrowgate/classfile/Code.hpp>
#include <marrowgate/classfile/ExitCallAndGuard.hpp>

#include "DecodedEdits.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace mg::classfile {
namespace {

// The info of a method's Code attribute as the class holds it.
std::vector<std::uint8_t> codeInfo(const ClassFile& cls, std::size_t method) {
  const auto member = cls.memberBytes(cls.methods()[method]);
  const auto u2 = [&](std::size_t at) { return static_cast<std::size_t>((member[at] << 8) | member[at + 1]); };
  std::size_t p = 8;
  for (std::size_t a = 0, n = u2(6); a < n; ++a) {
    const std::size_t length = (u2(p + 2) << 16) | u2(p + 4);
    if (cls.constantPool().utf8Bytes(static_cast<std::uint16_t>(u2(p))) == "Code") {
      return {member.begin() + static_cast<std::ptrdiff_t>(p + 6),
              member.begin() + static_cast<std::ptrdiff_t>(p + 6 + length)};
    }
    p += 6 + length;
  }
  return {};
}

TEST(MethodCode, UneditedCodeEncodesToItsBytes) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  std::size_t decoded = 0;
  for (std::size_t m = 0; m < cls.methods().size(); ++m) {
    auto code = MethodCode::decode(cls, m);
    if (!code) continue;
    ++decoded;
    EXPECT_FALSE(code.code->edited());
    std::vector<std::uint8_t> info;
    ASSERT_TRUE(code.code->encode(cls, info)) << cls.memberName(cls.methods()[m]);
    EXPECT_EQ(info, codeInfo(cls, m)) << cls.memberName(cls.methods()[m]);
  }
  EXPECT_GE(decoded, 3u);
}

std::uint32_t u4(const std::vector<std::uint8_t>& b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) | b[at + 3];
}

// `count` times iinc local,0: three bytes that do nothing.
CodeSequence padding(std::uint16_t local, int count) {
  CodeSequence pad;
  Instruction iinc;
  iinc.opcode = opcode::kIinc;
  iinc.operand = local;
  for (int i = 0; i < count; ++i) pad.add(iinc);
  return pad;
}

TEST(MethodCode, WidensAConditionalAndFramesItsFallThrough) {
  // run(I)I: iload_0; ifeq 6; iconst_1; ireturn; 6: iconst_0; ireturn, a frame at 6.
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto run = *cls.findMethod("run", "(I)I");
  auto code = std::move(*MethodCode::decode(cls, run).code);
  ASSERT_TRUE(code.insertBefore(*code.find(5), padding(0, 11000)));
  ASSERT_TRUE(code.commit(cls));
  const auto written = ClassFile::read(cls.write());
  const auto bytes = written.code(written.methods()[run])->code;
  ASSERT_EQ(bytes.size(), 1 + 3 + 5 + 1 + 33000 + 1 + 2u);
  // ifne over a goto_w to the old target, now 33,011.
  EXPECT_EQ(bytes[1], 0x9a);
  EXPECT_EQ((bytes[2] << 8) | bytes[3], 8);
  EXPECT_EQ(bytes[4], 0xc8);
  EXPECT_EQ(static_cast<std::int32_t>(u4({bytes.begin(), bytes.end()}, 5)), 33011 - 4);
  // A same_frame at the fall-through (9), then the old frame at 33,011 as same_frame_extended.
  const auto info = codeInfo(written, run);
  std::vector<std::uint8_t> frames;
  const auto& pool = written.constantPool();
  std::size_t p = 8 + u4(info, 4) + 2 + 8 * ((info[8 + u4(info, 4)] << 8) | info[9 + u4(info, 4)]);
  for (std::size_t a = 0, n = (info[p] << 8) | info[p + 1]; a < n; ++a) {
    const auto name = pool.utf8Bytes(static_cast<std::uint16_t>((info[p + 2] << 8) | info[p + 3]));
    const auto length = u4(info, p + 4);
    if (name == "StackMapTable") frames.assign(info.begin() + p + 8, info.begin() + p + 8 + length);
    if (name == "LineNumberTable") {
      EXPECT_EQ((info[p + 14] << 8) | info[p + 15], 33011) << "line 11 moved";
    }
    p += 6 + length;
  }
  EXPECT_EQ(frames, (std::vector<std::uint8_t>{0, 2, 9, 251, 0x80, 0xe9}));
}

// What is refused, and why: each case decodes run(I)I or another sample
// method afresh and tries one edit.
TEST(MethodCode, RefusesWhatItCannotKeepValid) {
  struct Case {
    const char* name;
    const char* method;
    std::function<EditResult(ClassFile&, MethodCode&)> edit;
    const char* reason;
  };
  const auto call = [](ClassFile& cls, const char* descriptor) {
    return cls.constantPool().addRef(Tag::Methodref, "acme/Probe", "hit", descriptor);
  };
  const Case cases[] = {
      {"a sequence that leaves a value", "run",
       [&](ClassFile& cls, MethodCode& code) {
         return code.insertAtEntry(CodeSequence().constant(opcode::kInvokestatic, call(cls, "()I")));
       },
       "leaves the stack changed by 1"},
      {"code after a return", "run",
       [](ClassFile&, MethodCode& code) { return code.insertAfter(*code.find(5), CodeSequence().op(opcode::kNop)); },
       "nothing runs after"},
      {"a return of another type", "run",
       [](ClassFile&, MethodCode& code) {
         return code.insertAtEntry(CodeSequence().op(opcode::kAconstNull).op(opcode::kAreturn));
       },
       "does not return what (I)I returns"},
      {"a replacement of another shape", "run",
       [](ClassFile&, MethodCode& code) { return code.replace(*code.find(0), CodeSequence()); },
       "changes the stack by 0 words, the instruction by 1"},
      {"a branch to a label bound nowhere", "run",
       [](ClassFile&, MethodCode& code) {
         return code.insertAtEntry(CodeSequence().branch(opcode::kGoto, code.newLabel()));
       },
       "bound nowhere"},
      {"a value wider than push takes", "run",
       [](ClassFile&, MethodCode& code) { return code.insertAtEntry(CodeSequence().push(70000).op(opcode::kPop)); },
       "load wider ones with ldc"},
  };
  for (const auto& c : cases) {
    auto cls = ClassFile::read(test::sampleClass().bytes);
    const auto index = *cls.findMethod(c.method, "(I)I");
    auto code = std::move(*MethodCode::decode(cls, index).code);
    const auto result = c.edit(cls, code);
    EXPECT_FALSE(result) << c.name;
    EXPECT_NE(result.reason().find(c.reason), std::string::npos) << c.name << ": " << result.reason();
    EXPECT_NE(result.reason().find("fx/Sample.run(I)I"), std::string::npos) << result.reason();
  }

  auto cls = ClassFile::read(test::sampleClass().bytes);
  EXPECT_NE(MethodCode::decode(cls, *cls.findMethod("odd", "()V")).error.find("Custom attribute, which the toolkit"),
            std::string::npos);
  EXPECT_NE(MethodCode::decode(cls, *cls.findMethod("n", "()V")).error.find("native method has no code"),
            std::string::npos);
}

TEST(MethodCode, RefusesPathsThatMeetWithDifferentClasses) {
  // A String on one path and a PrintStream on the other in local 5: which
  // type the frame names needs the class hierarchy, so it is not guessed.
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto run = *cls.findMethod("run", "(I)I");
  auto code = std::move(*MethodCode::decode(cls, run).code);
  auto& pool = cls.constantPool();
  const Label other = code.newLabel(), join = code.newLabel();
  CodeSequence paths;
  paths.op(0x1a)
      .branch(opcode::kIfeq, other)
      .constant(opcode::kLdc, pool.addString("text"))
      .local(opcode::kAstore, 5)
      .branch(opcode::kGoto, join)
      .bind(other)
      .constant(opcode::kGetstatic, pool.addRef(Tag::Fieldref, "java/lang/System", "out", "Ljava/io/PrintStream;"))
      .local(opcode::kAstore, 5)
      .bind(join);
  ASSERT_TRUE(code.insertAtEntry(paths));
  EXPECT_EQ(code.maxLocals(), 6);
  const auto result = code.commit(cls);
  EXPECT_NE(
      result.reason().find("java/io/PrintStream and java/lang/String in a local, which needs the class hierarchy"),
      std::string::npos)
      << result.reason();
}

TEST(MethodCode, ReplacesAnInstructionThatPushesAValue) {
  // run's iload_0 becomes iconst_0: the replacement pushes a word as it did.
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto run = *cls.findMethod("run", "(I)I");
  auto code = std::move(*MethodCode::decode(cls, run).code);
  const auto replaced = code.replace(*code.find(0), CodeSequence().op(opcode::kIconst0));
  ASSERT_TRUE(replaced) << replaced.reason();
  ASSERT_TRUE(code.commit(cls));
  const auto info = codeInfo(cls, run);
  EXPECT_EQ(info[8], opcode::kIconst0);
  EXPECT_EQ(info[9], opcode::kIfeq);
}

TEST(MethodCode, RemovesACallThatLeavesTheStackAlone) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto run = *cls.findMethod("run", "(I)I");
  auto code = std::move(*MethodCode::decode(cls, run).code);
  const auto hit = cls.constantPool().addRef(Tag::Methodref, "acme/Probe", "hit", "()V");
  ASSERT_TRUE(code.insertAtEntry(CodeSequence().constant(opcode::kInvokestatic, hit)));
  ASSERT_TRUE(code.commit(cls));
  auto again = std::move(*MethodCode::decode(cls, run).code);
  ASSERT_TRUE(again.remove(*again.find(0)));
  ASSERT_TRUE(again.commit(cls));
  const auto original = ClassFile::read(test::sampleClass().bytes);
  EXPECT_EQ(codeInfo(cls, run), codeInfo(original, run)) << "back to the original code";
}

// fx/Pick, version 61, one static method pick(I)I:
//   0 iload_0; 1 ifne 6; 4 iconst_0; 5 ireturn; 6 iload_0;
//   7 tableswitch {0: 28, 1: 32, default: 32}; 28 iconst_1; 29 goto 33; 32 iconst_2; 33 ireturn
// frames at 6, 28, 32 (same) and 33 (one int on the stack). Code inserted
// before the first return moves the switch off its 4-byte padding, and the
// goto reaches a return.
std::vector<std::uint8_t> pickClass() {
  using test::put16;
  using test::put32;
  test::ClassAssembler a;
  const auto thisClass = a.classRef("fx/Pick");
  const auto superClass = a.classRef("java/lang/Object");
  const auto codeName = a.utf8("Code");
  const auto frames = a.utf8("StackMapTable");
  const auto name = a.utf8("pick");
  const auto descriptor = a.utf8("(I)I");
  std::vector<std::uint8_t> code = {0x1a, 0x9a, 0, 5, 0x03, 0xac, 0x1a, 0xaa};
  for (const std::uint32_t v : {25u, 0u, 1u, 21u, 25u}) put32(code, v);
  code.insert(code.end(), {0x04, 0xa7, 0, 4, 0x05, 0xac});
  std::vector<std::uint8_t> table;
  put16(table, 4);
  table.insert(table.end(), {6, 21, 3, 64, 1});
  std::vector<std::uint8_t> body;
  put16(body, 1);
  put16(body, 1);
  put32(body, static_cast<std::uint32_t>(code.size()));
  body.insert(body.end(), code.begin(), code.end());
  put16(body, 0);
  put16(body, 1);
  test::putAttribute(body, frames, table);
  std::vector<std::uint8_t> out;
  put32(out, 0xCAFEBABE);
  put16(out, 0);
  put16(out, 61);
  put16(out, a.count);
  out.insert(out.end(), a.pool.begin(), a.pool.end());
  put16(out, 0x21);
  put16(out, thisClass);
  put16(out, superClass);
  put16(out, 0);  // interfaces
  put16(out, 0);  // fields
  put16(out, 1);
  put16(out, 0x09);  // public static
  put16(out, name);
  put16(out, descriptor);
  put16(out, 1);
  test::putAttribute(out, codeName, body);
  put16(out, 0);
  return out;
}

// The exit call and the guard splice bytes where they can; every method of
// the sample (branches, frames with uninitialized offsets, line, local and
// type-annotation tables, a handler, a constructor, an unknown attribute, a
// native), and of the switch above, must come out as the decoding editor
// writes it, refusals included.
TEST(ExitCallAndGuard, SplicedCodeIsWhatTheDecodingEditorWrites) {
  using Edit = EditResult (*)(ClassFile&, std::size_t, std::string_view, std::string_view);
  const struct {
    const char* name;
    Edit spliced, decoded;
    const char* member;
  } edits[] = {
      {"exit call", insertExitCall, detail::decodedExitCall, "exit"},
      {"entry guard", insertEntryGuard, detail::decodedEntryGuard, "off"},
  };
  for (const auto& edit : edits) {
    for (const auto& bytes : {test::sampleClass().bytes, pickClass()}) {
      auto spliced = ClassFile::read(bytes);
      auto decoded = ClassFile::read(bytes);
      for (std::size_t m = 0; m < spliced.methods().size(); ++m) {
        const auto a = edit.spliced(spliced, m, "acme/Probe", edit.member);
        const auto b = edit.decoded(decoded, m, "acme/Probe", edit.member);
        const std::string where =
            std::string(edit.name) + " in " + std::string(spliced.memberName(spliced.methods()[m]));
        EXPECT_EQ(a.ok(), b.ok()) << where;
        EXPECT_EQ(a.reason(), b.reason()) << where;
        EXPECT_EQ(a.changed(), b.changed()) << where;
      }
      EXPECT_EQ(spliced.write(), decoded.write()) << edit.name << " in " << spliced.name();
    }
  }
  // run(I)I: two returns, each behind invokestatic (3 bytes) of the 8-byte code.
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto run = *cls.findMethod("run", "(I)I");
  ASSERT_TRUE(insertExitCall(cls, run, "acme/Probe", "exit"));
  EXPECT_EQ(codeInfo(cls, run)[7], 14);
}

}  // namespace
}  // namespace mg::classfile
