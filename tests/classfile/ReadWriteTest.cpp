/*
 * Checks reading and writing class files against the hand-built fx/Sample. Reading must see every
 * constant-pool tag, the two-slot Long and Double, both fields, all five methods and their Code.
 * An unedited class writes back exactly its input bytes. Pool additions reuse equal entries, and
 * new ones survive a write and reread. Lookups of the wrong kind throw with both kinds named, and
 * modified UTF-8 must round-trip each character width and reject malformed bytes.
 */
#include "SampleClass.hpp"

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/ModifiedUtf8.hpp>

#include <gtest/gtest.h>

namespace mg::classfile {
namespace {

TEST(ClassFileRead, ReadsEveryConstantKindAndMember) {
  const auto sample = test::sampleClass();
  const auto cls = ClassFile::read(sample.bytes);
  const auto& pool = cls.constantPool();
  EXPECT_EQ(cls.name(), "fx/Sample");
  EXPECT_EQ(cls.majorVersion(), 61);
  EXPECT_EQ(pool.className(cls.superClassIndex()), "java/lang/Object");

  std::vector<Tag> seen;
  // Pool indices start at 1 because slot 0 is never an entry; usable() filters out the dead slot
  // that follows each Long or Double.
  for (std::uint16_t i = 1; i < pool.count(); ++i) {
    if (pool.usable(i)) seen.push_back(pool.tag(i));
  }
  for (const Tag t : {Tag::Utf8, Tag::Integer, Tag::Float, Tag::Long, Tag::Double, Tag::Class, Tag::String,
                      Tag::Fieldref, Tag::Methodref, Tag::InterfaceMethodref, Tag::NameAndType, Tag::MethodHandle,
                      Tag::MethodType, Tag::Dynamic, Tag::InvokeDynamic, Tag::Module, Tag::Package}) {
    EXPECT_NE(std::find(seen.begin(), seen.end(), t), seen.end()) << tagName(t);
  }
  bool sawLong = false;
  for (std::uint16_t i = 1; i < pool.count(); ++i) {
    if (!pool.usable(i)) continue;
    if (pool.tag(i) == Tag::Long) {
      sawLong = true;
      EXPECT_EQ(pool.longValue(i), 1234567890123LL);
      // The slot after a Long is part of that Long, so it must not read as an entry of its own.
      EXPECT_FALSE(pool.usable(static_cast<std::uint16_t>(i + 1))) << "a Long takes two slots";
    }
    if (pool.tag(i) == Tag::Double) {
      EXPECT_EQ(pool.doubleValue(i), 3.25);
    }
    if (pool.tag(i) == Tag::Float) {
      EXPECT_EQ(pool.floatValue(i), 2.5f);
    }
  }
  EXPECT_TRUE(sawLong);

  ASSERT_EQ(cls.fields().size(), 2u);
  EXPECT_EQ(cls.memberName(cls.fields()[0]), "GREETING");
  ASSERT_EQ(cls.methods().size(), 5u);
  const auto run = cls.findMethod("run", "(I)I");
  ASSERT_TRUE(run);
  const auto code = cls.code(cls.methods()[*run]);
  ASSERT_TRUE(code);
  // These are the 8 instruction bytes sampleClass writes for run: iload_0, ifeq with a 2-byte
  // offset, iconst_1, ireturn, iconst_0, ireturn.
  EXPECT_EQ(code->code.size(), 8u);
  // n is static native, and sampleClass writes it with no attributes, so it has no Code.
  EXPECT_FALSE(cls.code(cls.methods()[*cls.findMethod("n", "()V")]));
}

TEST(ClassFileRead, UneditedWriteIsTheInput) {
  const auto sample = test::sampleClass();
  const auto cls = ClassFile::read(sample.bytes);
  EXPECT_FALSE(cls.edited());
  EXPECT_EQ(cls.write(), sample.bytes);
  EXPECT_LE(cls.overheadBytes(), sample.bytes.size()) << "the model's index stays smaller than the class";
}

TEST(ConstantPool, AddReusesEqualEntriesAndWritesNewOnes) {
  const auto sample = test::sampleClass();
  auto cls = ClassFile::read(sample.bytes);
  auto& pool = cls.constantPool();
  const auto count = pool.count();

  // Each value already exists in the sample's pool, so the add calls return the existing index;
  // count and edited() must stay unchanged.
  EXPECT_EQ(pool.className(pool.addClass("fx/Sample")), "fx/Sample");
  EXPECT_EQ(pool.addString("hello"), pool.addString("hello"));
  EXPECT_EQ(pool.addInteger(100000), pool.addInteger(100000));
  EXPECT_EQ(pool.count(), count) << "nothing new was needed";
  EXPECT_FALSE(cls.edited());

  const auto longIndex = pool.addLong(-7);
  // New entries are appended, so the first new index equals the old count, and the Long makes the
  // count grow by 2.
  EXPECT_EQ(longIndex, count);
  EXPECT_EQ(pool.count(), count + 2) << "a Long takes two slots";
  const auto method = pool.addRef(Tag::Methodref, "acme/Probe", "hit", "()V");
  // The 14 bytes are the 4-byte U+1F600, " and " (5), a NUL (1) and " nul" (4); the length
  // argument keeps the embedded NUL.
  const std::string unusual("\xF0\x9F\x98\x80 and \0 nul", 14);  // outside the BMP, and NUL
  const auto text = pool.addUtf8(unusual);

  const auto again = ClassFile::read(cls.write());
  const auto& reread = again.constantPool();
  EXPECT_EQ(reread.longValue(longIndex), -7);
  const auto ref = reread.ref(method);
  EXPECT_EQ(reread.className(ref.classIndex), "acme/Probe");
  EXPECT_EQ(reread.utf8Bytes(reread.nameAndType(ref.nameAndTypeIndex).nameIndex), "hit");
  // utf8() must decode the stored modified form back to the original standard UTF-8, surrogate
  // pair and NUL included.
  EXPECT_EQ(reread.utf8(text), unusual);
}

TEST(ConstantPool, LookupOfTheWrongKindNamesBoth) {
  const auto cls = ClassFile::read(test::sampleClass().bytes);
  try {
    // thisClassIndex names a Class entry, so asking it for Utf8 bytes must throw, and the message
    // names the class as well as both kinds.
    cls.constantPool().utf8Bytes(cls.thisClassIndex());
    FAIL() << "expected a ClassFileError";
  } catch (const ClassFileError& e) {
    EXPECT_NE(std::string(e.what()).find("fx/Sample"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("is Class, expected Utf8"), std::string::npos) << e.what();
  }
  // Index 0 and index count both lie outside the pool.
  EXPECT_THROW(cls.constantPool().tag(0), ClassFileError);
  EXPECT_THROW(cls.constantPool().tag(cls.constantPool().count()), ClassFileError);
}

TEST(ModifiedUtf8, EncodesAndDecodesEveryCharacterWidth) {
  struct Case {
    std::string utf8;
    std::string modified;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {std::string("a\0b", 3),
       "a\xC0\x80"
       "b"},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},
      {"\xF0\x9F\x98\x80", "\xED\xA0\xBD\xED\xB8\x80"},  // U+1F600 as two surrogates
  };
  for (const auto& c : cases) {
    EXPECT_EQ(encodeModifiedUtf8(c.utf8), c.modified);
    EXPECT_EQ(decodeModifiedUtf8(c.modified), c.utf8);
  }
  // Each input must fail: a raw NUL (modified UTF-8 encodes it as C0 80), a lone lead byte, a
  // cut-off 3-byte sequence, a 4-byte form (it must be written as two surrogates), and a stray
  // continuation byte.
  for (const std::string& bad : {std::string("\0", 1), std::string("\xC3"), std::string("\xE2\x82"),
                                 std::string("\xF0\x9F\x98\x80"), std::string("\x80")}) {
    EXPECT_FALSE(decodeModifiedUtf8(bad)) << "accepted malformed bytes";
  }
}

}  // namespace
}  // namespace mg::classfile
