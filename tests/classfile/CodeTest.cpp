#include "SampleClass.hpp"

#include <marrowgate/classfile/Code.hpp>

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace mg::classfile
