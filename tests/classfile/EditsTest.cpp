/*
 * Unit tests for the edits in Edits.hpp, applied to the sample class from SampleClass.hpp: entry
 * calls, rewrites of string and number constants, member redirects, and added members. Each test
 * edits a freshly read class, writes it, reads the bytes back and inspects that copy, so every
 * check also proves the edited class still reads. codeAttribute walks a method's raw bytes by hand
 * to reach the attributes nested in Code. u2s builds the u2 sequences those attributes are
 * compared against.
 */
#include "SampleClass.hpp"

#include <marrowgate/classfile/Edits.hpp>

#include <gtest/gtest.h>

namespace mg::classfile {
namespace {

std::vector<std::uint8_t> bytesOf(std::span<const std::uint8_t> s) { return {s.begin(), s.end()}; }

// The body of the attribute named `name` inside a method's Code.
std::vector<std::uint8_t> codeAttribute(const ClassFile& cls, const Member& method, std::string_view name) {
  const auto member = cls.memberBytes(method);
  // member_info: 8 bytes, then Code: name(2) length(4) max_stack max_locals code_length(4) code ...
  std::size_t p = 8 + 6 + 4;
  // Each byte is promoted to int before the shift, so u2 yields a big-endian 16-bit value; u4
  // joins two of them.
  const auto u2 = [&](std::size_t at) { return static_cast<std::size_t>((member[at] << 8) | member[at + 1]); };
  const auto u4 = [&](std::size_t at) { return (u2(at) << 16) | u2(at + 2); };
  // p is 18 here and sits on code_length. That holds only if Code is the method's first attribute.
  const std::size_t codeLength = u4(p);
  p += 4 + codeLength;
  // This skips the exception table: a u2 count, then 8 bytes per entry.
  p += 2 + 8 * u2(p);
  const std::size_t count = u2(p);
  p += 2;
  for (std::size_t i = 0; i < count; ++i) {
    // The length is read before the name is compared, because a non-matching attribute still needs
    // it to skip ahead.
    const std::size_t length = u4(p + 2);
    if (cls.constantPool().utf8Bytes(static_cast<std::uint16_t>(u2(p))) == name) {
      return {member.begin() + static_cast<std::ptrdiff_t>(p + 6),
              member.begin() + static_cast<std::ptrdiff_t>(p + 6 + length)};
    }
    p += 6 + length;
  }
  // A missing attribute gives an empty vector, which compares unequal to any non-empty
  // expectation.
  return {};
}

// There is one u2 per value; for example, {1, 0, 12} gives six bytes: count 1, start 0, length 12.
std::vector<std::uint8_t> u2s(std::initializer_list<unsigned> values) {
  std::vector<std::uint8_t> out;
  for (const auto v : values) test::put16(out, v);
  return out;
}

// These are the two call shapes insertEntryCall accepts: one receives the receiver, or null in a
// static method, and the other receives nothing.
const EntryCall kReceiverCall{"acme/Probe", "hit", "(Ljava/lang/Object;)V"};
const EntryCall kPlainCall{"acme/Probe", "hit", "()V"};

TEST(EntryCall, MovesEveryOffsetInTheCode) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto run = *cls.findMethod("run", "(I)I");
  const auto frames = *cls.findMethod("frames", "()V");
  ASSERT_TRUE(insertEntryCall(cls, run, kReceiverCall));
  ASSERT_TRUE(insertEntryCall(cls, frames, kPlainCall));
  auto written = ClassFile::read(cls.write());

  const auto& runMethod = written.methods()[run];
  const auto runCode = *written.code(runMethod);
  // The Methodref index comes from the rewritten pool, so the expected invokestatic operand
  // matches whichever slot the edit used.
  const auto target = written.constantPool().addRef(Tag::Methodref, "acme/Probe", "hit", "(Ljava/lang/Object;)V");
  // aconst_null (static method), invokestatic, then the original code.
  EXPECT_EQ(bytesOf(runCode.code), (std::vector<std::uint8_t>{0x01, 0xb8, static_cast<std::uint8_t>(target >> 8),
                                                              static_cast<std::uint8_t>(target), 0x1a, 0x99, 0x00, 0x05,
                                                              0x04, 0xac, 0x03, 0xac}));
  EXPECT_EQ(runCode.maxStack, 1);
  // This is one same_frame with offset_delta 10. The original frame at 6, the iconst_0 after
  // ireturn, moves by the 4 inserted bytes.
  EXPECT_EQ(codeAttribute(written, runMethod, "StackMapTable"), (std::vector<std::uint8_t>{0, 1, 10}));
  EXPECT_EQ(codeAttribute(written, runMethod, "LineNumberTable"), u2s({2, 4, 10, 10, 11}));
  // A variable live from the entry stays live across the inserted call.
  const auto locals = codeAttribute(written, runMethod, "LocalVariableTable");
  // The count is 1, the start stays 0, and the length grows from 8 to 12 to cover the inserted
  // call.
  EXPECT_EQ(std::vector<std::uint8_t>(locals.begin(), locals.begin() + 6), u2s({1, 0, 12}));

  const auto& framesMethod = written.methods()[frames];
  const auto framesCode = *written.code(framesMethod);
  EXPECT_EQ(framesCode.code.size(), 75u);
  // invokestatic is 3 bytes, and one nop brings the ()V insertion to 4, the same size as the
  // receiver form.
  EXPECT_EQ(framesCode.code[3], 0x00) << "the ()V call is padded to 4 bytes with a nop";
  EXPECT_EQ(framesCode.maxStack, 2) << "max_stack is never lowered";
  // same_locals_1_stack_item at 61 + 4 needs its extended form; uninitialized(7) moves to 11.
  EXPECT_EQ(codeAttribute(written, framesMethod, "StackMapTable"),
            (std::vector<std::uint8_t>{0, 2, 247, 0, 65, 1, 255, 0, 2, 0, 1, 8, 0, 11, 0, 0}));
  const auto typeLocals = codeAttribute(written, framesMethod, "LocalVariableTypeTable");
  // The single entry's start moves from 9 to 13, and its length of 4 is unchanged.
  EXPECT_EQ(std::vector<std::uint8_t>(typeLocals.begin(), typeLocals.begin() + 6), u2s({1, 13, 4}));
  const auto annotations = codeAttribute(written, framesMethod, "RuntimeVisibleTypeAnnotations");
  // The annotation's target type 0x43 carries a bytecode offset, which moves from 5 to 9.
  EXPECT_EQ(std::vector<std::uint8_t>(annotations.begin(), annotations.begin() + 5),
            (std::vector<std::uint8_t>{0, 1, 0x43, 0, 9}));
  // The exception table follows the code: start, end, handler all move.
  const auto member = written.memberBytes(framesMethod);
  // 8 bytes of member header, 6 of Code header, 8 of max_stack, max_locals and code_length, 75 of
  // code, then the 2-byte table length: the first entry is at 99.
  const std::size_t table = 8 + 6 + 8 + 75 + 2;
  // start, end and handler were 0, 10 and 20 and each moves by 4; catch_type 0 stays 0.
  EXPECT_EQ(std::vector<std::uint8_t>(member.begin() + table, member.begin() + table + 8), u2s({4, 14, 24, 0}));
}

TEST(EntryCall, PassesTheReceiverOfAnInstanceMethod) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const auto frames = *cls.findMethod("frames", "()V");
  ASSERT_TRUE(insertEntryCall(cls, frames, kReceiverCall));
  const auto written = ClassFile::read(cls.write());
  // frames is an instance method, so the receiver form loads this, where run, a static method, got
  // aconst_null.
  EXPECT_EQ(written.code(written.methods()[frames])->code[0], 0x2a) << "aload_0";
}

TEST(EntryCall, RefusesWhatItCannotEditSafely) {
  struct Case {
    const char* method;
    const char* descriptor;
    EntryCall call;
    const char* reason;
  };
  const Case cases[] = {
      {"n", "()V", kPlainCall, "native method has no code"},
      {"<init>", "()V", kReceiverCall, "receiver of a constructor is not initialised"},
      {"odd", "()V", kPlainCall, "Custom attribute, which the toolkit does not know"},
      {"run", "(I)I", EntryCall{"acme/Probe", "hit", "(I)V"}, "must be ()V or (Ljava/lang/Object;)V"},
  };
  for (const auto& c : cases) {
    auto cls = ClassFile::read(test::sampleClass().bytes);
    const auto result = insertEntryCall(cls, *cls.findMethod(c.method, c.descriptor), c.call);
    EXPECT_FALSE(result) << c.method;
    // Each refusal must say why it refused and also name the method as owner.name followed by the
    // descriptor.
    EXPECT_NE(result.reason().find(c.reason), std::string::npos) << result.reason();
    EXPECT_NE(result.reason().find(std::string("fx/Sample.") + c.method + c.descriptor), std::string::npos)
        << result.reason();
  }
  auto cls = ClassFile::read(test::sampleClass().bytes);
  // The ()V form passes no receiver, so the uninitialised this of a constructor is never touched.
  EXPECT_TRUE(insertEntryCall(cls, *cls.findMethod("<init>", "()V"), kPlainCall))
      << "the ()V form is fine in a constructor";
}

TEST(EntryCall, RefusesCodeThatWouldPassTheLimit) {
  // A method of 65,532 bytes of code: 4 more would pass 65,535.
  test::ClassAssembler a;
  const auto self = a.classRef("fx/Big");
  const auto code = a.utf8("Code");
  const auto name = a.utf8("big");
  const auto desc = a.utf8("()V");
  std::vector<std::uint8_t> b;
  test::put32(b, 0xCAFEBABE);
  test::put16(b, 0);
  // Minor version 0, major version 52.
  test::put16(b, 52);
  test::put16(b, a.count);
  b.insert(b.end(), a.pool.begin(), a.pool.end());
  // In order: access 0x21, this_class, no super, no interfaces, no fields, one method; then that
  // method's access 0x9, name, descriptor, and one attribute.
  for (unsigned v : {0x21u, unsigned{self}, 0u, 0u, 0u, 1u, 0x9u, unsigned{name}, unsigned{desc}, 1u})
    test::put16(b, v);
  std::vector<std::uint8_t> body;
  // max_stack and max_locals are both 0, since the body uses neither.
  test::put16(body, 0);
  test::put16(body, 0);
  test::put32(body, 65532);
  // 65,531 nops and a final return (0xb1) make up exactly the 65,532 bytes declared.
  body.resize(body.size() + 65531, 0x00);
  body.push_back(0xb1);
  // Empty exception table, then no attributes inside Code; the put16 after the attribute leaves
  // the class with no attributes.
  test::put16(body, 0);
  test::put16(body, 0);
  test::putAttribute(b, code, body);
  test::put16(b, 0);

  auto cls = ClassFile::read(b);
  // Index 0 is the only method. Its 65,532 bytes plus 4 would be 65,536.
  const auto result = insertEntryCall(cls, 0, kPlainCall);
  EXPECT_NE(result.reason().find("would grow past 65,535 bytes"), std::string::npos) << result.reason();
}

TEST(StringEdits, RepointStringsWithoutTouchingSharedUtf8) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  auto& pool = cls.constantPool();
  // This Utf8 is used only as a name, so it checks that string edits leave entries they do not own
  // alone.
  const auto run = pool.addUtf8("run");  // a name; no String uses it

  EXPECT_EQ(replaceInStrings(cls, "Total: ", "Sum: ").changed(), 1u);
  EXPECT_EQ(replaceString(cls, "hello", "bonjour \xE2\x82\xAC").changed(), 1u);
  // Only the text after the \x01 changes, so the recipe keeps its placeholder.
  EXPECT_EQ(replaceInStrings(cls, "\x01!", "\x01?").changed(), 1u) << "the recipe bootstrap argument";
  EXPECT_EQ(replaceInStrings(cls, "absent", "x").changed(), 0u);
  // An empty search text is refused rather than counted as zero changes.
  EXPECT_FALSE(replaceInStrings(cls, "", "x"));

  const auto written = ClassFile::read(cls.write());
  std::vector<std::string> strings;
  for (std::uint16_t i = 1; i < written.constantPool().count(); ++i) {
    if (written.constantPool().usable(i) && written.constantPool().tag(i) == Tag::String) {
      strings.push_back(written.constantPool().utf8(written.constantPool().utf8IndexOf(i)));
    }
  }
  // Strings come out in pool order, and "Sum: \x01 items" shows that replaceInStrings edits part
  // of a longer string.
  EXPECT_EQ(strings, (std::vector<std::string>{"bonjour \xE2\x82\xAC", "Sum: \x01 items", "\x01?"}));
  EXPECT_EQ(written.constantPool().utf8Bytes(run), "run");
  // The field's name is still read from its original Utf8 after the string edits.
  EXPECT_EQ(written.memberName(written.fields()[0]), "GREETING");
}

TEST(NumberEdits, RewritePoolValuesAndRefuseInlinedOnes) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  EXPECT_EQ(replaceInteger(cls, 100000, 200000).changed(), 1u);
  EXPECT_EQ(replaceFloat(cls, 2.5f, 4.5f).changed(), 1u);
  EXPECT_EQ(replaceLong(cls, 1234567890123LL, -1).changed(), 1u);
  EXPECT_EQ(replaceDouble(cls, 3.25, 6.5).changed(), 1u);
  EXPECT_EQ(replaceInteger(cls, 999999, 1).changed(), 0u);

  // Each of these values fits an instruction that holds it directly, so the pool has no entry to
  // rewrite and the edit is refused.
  for (const auto& result : {replaceInteger(cls, 7, 8), replaceFloat(cls, 1.0f, 3.0f), replaceLong(cls, 0, 5),
                             replaceDouble(cls, 1.0, 2.0)}) {
    EXPECT_FALSE(result);
    EXPECT_NE(result.reason().find("compiled inline"), std::string::npos) << result.reason();
  }

  const auto written = ClassFile::read(cls.write());
  const auto& pool = written.constantPool();
  std::vector<std::string> values;
  for (std::uint16_t i = 1; i < pool.count(); ++i) {
    if (!pool.usable(i)) continue;
    switch (pool.tag(i)) {
      case Tag::Integer: values.push_back(std::to_string(pool.integerValue(i))); break;
      case Tag::Float: values.push_back(std::to_string(pool.floatValue(i))); break;
      case Tag::Long: values.push_back(std::to_string(pool.longValue(i))); break;
      case Tag::Double: values.push_back(std::to_string(pool.doubleValue(i))); break;
      default: break;
    }
  }
  // std::to_string prints floating values with six decimals, hence 4.500000; the long became -1.
  EXPECT_EQ(values, (std::vector<std::string>{"200000", "4.500000", "-1", "6.500000"}));
}

TEST(MemberEdits, RedirectKeepsTheKindAndDescriptor) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  const MemberRef objectInit{RefKind::Method, "java/lang/Object", "<init>", "()V"};
  EXPECT_EQ(redirectMember(cls, objectInit, {RefKind::Method, "fx/Base", "<init>", "()V"}).changed(), 1u);
  EXPECT_EQ(
      redirectMember(cls, {RefKind::Field, "fx/Sample", "counter", "I"}, {RefKind::Field, "fx/Other", "count", "I"})
          .changed(),
      1u);

  const auto kind = redirectMember(cls, {RefKind::InterfaceMethod, "java/lang/Runnable", "run", "()V"},
                                   {RefKind::Method, "fx/Task", "run", "()V"});
  // Runnable.run is an InterfaceMethodref, and moving it to a Methodref would change the kind of
  // call, so the redirect is refused.
  EXPECT_NE(kind.reason().find("changes the kind of reference (InterfaceMethodref to Methodref)"), std::string::npos)
      << kind.reason();
  // A different descriptor is refused as well, which leaves Object's constructor reference to the
  // first redirect alone.
  EXPECT_FALSE(redirectMember(cls, objectInit, {RefKind::Method, "fx/Base", "<init>", "(I)V"}));

  const auto written = ClassFile::read(cls.write());
  const auto& pool = written.constantPool();
  std::vector<std::string> owners;
  for (std::uint16_t i = 1; i < pool.count(); ++i) {
    if (pool.usable(i) && (pool.tag(i) == Tag::Methodref || pool.tag(i) == Tag::Fieldref)) {
      owners.emplace_back(pool.className(pool.ref(i).classIndex));
    }
  }
  // Only Methodref and Fieldref entries are listed, so the untouched InterfaceMethodref is absent;
  // the concat bootstrap's owner stays as it was.
  EXPECT_EQ(owners, (std::vector<std::string>{"fx/Base", "fx/Other", "java/lang/invoke/StringConcatFactory"}));
}

TEST(MemberEdits, AddsNativeMethodsAndFieldsOnce) {
  auto cls = ClassFile::read(test::sampleClass().bytes);
  // private, static and native are 0x0002, 0x0008 and 0x0100, which sum to the 0x010A checked
  // below.
  EXPECT_TRUE(addMethod(cls, access::kPrivate | access::kStatic | access::kNative, "hook", "(Ljava/lang/Object;)V"));
  EXPECT_TRUE(addField(cls, access::kPrivate, "state", "J"));
  EXPECT_NE(addMethod(cls, access::kNative, "hook", "(Ljava/lang/Object;)V").reason().find("already has"),
            std::string::npos);
  // A method added without code must be native or abstract.
  EXPECT_NE(addMethod(cls, access::kPublic, "body", "()V").reason().find("must be native or abstract"),
            std::string::npos);
  // A method descriptor is not a valid field type.
  EXPECT_FALSE(addField(cls, access::kPrivate, "bad", "(I)V"));

  const auto written = ClassFile::read(cls.write());
  ASSERT_TRUE(written.findMethod("hook", "(Ljava/lang/Object;)V"));
  EXPECT_EQ(written.methods()[*written.findMethod("hook", "(Ljava/lang/Object;)V")].access, 0x010A);
  EXPECT_TRUE(written.findField("state", "J"));
  // Only hook was added, on top of the sample's five methods.
  EXPECT_EQ(written.methods().size(), 6u);
}

}  // namespace
}  // namespace mg::classfile
