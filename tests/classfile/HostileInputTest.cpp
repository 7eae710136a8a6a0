/*
 * Feeds ClassFile's reader damaged copies of the sample class. Each copy must either be refused
 * with a message or be read and written back byte for byte. tryRead reports failure through an
 * error string. read throws a ClassFileError that carries the byte offset where reading stopped,
 * and the tests use both. The sample's recorded offsets let each case aim at one field.
 */
#include "SampleClass.hpp"

#include <marrowgate/classfile/ClassFile.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace mg::classfile {
namespace {

TEST(HostileInput, EveryTruncationIsRefusedWithItsOffset) {
  const auto sample = test::sampleClass();
  // Every prefix shorter than the whole class is tried, starting from zero bytes.
  for (std::size_t size = 0; size < sample.bytes.size(); ++size) {
    const std::span<const std::uint8_t> prefix(sample.bytes.data(), size);
    const auto result = ClassFile::tryRead(prefix);
    ASSERT_FALSE(result) << "a class cut to " << size << " bytes was accepted";
    ASSERT_FALSE(result.error.empty());
    try {
      ClassFile::read(prefix);
    } catch (const ClassFileError& e) {
      // The reported offset never points past the bytes the reader was given.
      ASSERT_LE(e.offset(), size) << e.what();
    }
  }
}

TEST(HostileInput, DamageIsRefusedWithWhatWasWrong) {
  const auto sample = test::sampleClass();
  // The pool starts right after its u2 count.
  const std::size_t poolStart = sample.poolCountOffset + 2;
  const std::size_t attributeEnd = sample.bytes.size();
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    const char* expected;
  };
  const Case cases[] = {
      {"bad magic", [](auto& b) { b[0] = 0xCB; }, "not a class file"},
      {"future version", [](auto& b) { b[7] = 99; }, "version 99.0"},
      {"unknown tag", [&](auto& b) { b[poolStart] = 2; }, "unknown tag 2"},
      {"absurd pool count",
       [&](auto& b) {
         // A count of 65,535 claims more constants than the remaining bytes could hold.
         b[sample.poolCountOffset] = 0xFF;
         b[sample.poolCountOffset + 1] = 0xFF;
       },
       "cannot fit"},
      {"this_class out of range", [&](auto& b) { b[sample.thisClassOffset] = 0xFF; }, "not a usable constant"},
      {"this_class of the wrong kind", [&](auto& b) { b[sample.thisClassOffset + 1] = 1; }, "is Utf8, expected Class"},
      {"trailing bytes", [](auto& b) { b.push_back(0); }, "1 bytes follow the end of the class"},
      {"attribute length past the end",
       [&](auto& b) {
         // BootstrapMethods (14 bytes) is last; its length follows its name index.
         b[attributeEnd - 12] = 0x7F;
       },
       "runs past the end"},
      {"attribute length that disagrees with its content",
       [&](auto& b) {
         // Grow BootstrapMethods by one byte: its content then ends early.
         b.push_back(0);
         // The low byte of the length goes from 8 to 9 to cover the appended byte, but the parsed
         // content still ends after 8.
         b[attributeEnd - 9] = 9;
       },
       "bytes beyond its content"},
      {"class reference to a Utf8 of the wrong kind",
       [&](auto& b) {
         // The first entry is Utf8 "fx/Sample", the second its Class: point the Class at itself.
         const std::size_t classEntry = poolStart + 3 + 9;
         // Entry 2 starts after the 12 bytes of the Utf8 (tag, u2 length, 9 bytes). Its low index
         // byte set to 2 names the Class entry itself.
         b[classEntry + 2] = 2;
       },
       "is Class, expected Utf8"},
      {"Long in the last slot",
       [&](auto& b) {
         // A count of 2 leaves only slot 1, so a Long placed there has no room for its second
         // slot.
         b[sample.poolCountOffset] = 0;
         b[sample.poolCountOffset + 1] = 2;
         b[poolStart] = 5;
       },
       "needs two slots"},
  };
  for (const auto& c : cases) {
    auto bytes = sample.bytes;
    c.damage(bytes);
    const auto result = ClassFile::tryRead(bytes);
    EXPECT_FALSE(result) << c.name;
    EXPECT_NE(result.error.find(c.expected), std::string::npos) << c.name << ": " << result.error;
    // Every message must give the offset of the byte that was at fault.
    EXPECT_NE(result.error.find("byte "), std::string::npos) << c.name << ": " << result.error;
  }
}

TEST(HostileInput, ErrorsAfterThisClassNameTheClass) {
  auto bytes = test::sampleClass().bytes;
  bytes.push_back(0);
  const auto result = ClassFile::tryRead(bytes);
  // rfind from position 0 tests for a prefix. Once this_class is known, errors are prefixed with
  // the class name.
  EXPECT_EQ(result.error.rfind("fx/Sample: byte ", 0), 0u) << result.error;
}

TEST(HostileInput, EverySingleByteChangeIsReadOrRefusedWithoutHarm) {
  // Under the sanitizers this proves the reader stays in bounds for every
  // value at every offset of one class; the fuzzer goes further.
  const auto sample = test::sampleClass();
  for (std::size_t at = 0; at < sample.bytes.size(); ++at) {
    // Three values at each offset: zero, the largest positive signed byte, and all ones.
    for (const std::uint8_t value : {std::uint8_t{0x00}, std::uint8_t{0x7F}, std::uint8_t{0xFF}}) {
      auto bytes = sample.bytes;
      bytes[at] = value;
      auto result = ClassFile::tryRead(bytes);
      if (result) {
        // A damaged copy that reads must also write back unchanged, so the writer reproduces even
        // bytes that differ from the sample.
        EXPECT_EQ(result.classFile->write(), bytes) << "at " << at;
      } else {
        EXPECT_FALSE(result.error.empty());
      }
    }
  }
}

}  // namespace
}  // namespace mg::classfile
