/*
 * Checks that reading and rewriting each class reproduces its bytes exactly. Only when the whole
 * file matches is each method's code decoded into instructions, encoded again and compared with
 * its original Code attribute. A class counts as identical only when both checks pass. Per-class
 * results are printed, then the totals. The exit status is success only when every class is
 * identical and no path failed to be read.
 */
#include "ClassSources.hpp"
#include "Commands.hpp"
#include "TerminalText.hpp"

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/Code.hpp>

#include <algorithm>
#include <cstdio>

namespace mg::classfile::tool {

namespace {
// Empty when every method's code encodes to the bytes it was decoded from,
// else what differs or why it could not be decoded.
std::string codeThatDiffers(ClassFile& cls, std::vector<std::uint8_t>& info) {
  for (std::size_t m = 0; m < cls.methods().size(); ++m) {
    const auto view = cls.code(cls.methods()[m]);
    if (!view) continue;
    auto decoded = MethodCode::decode(cls, m);
    if (!decoded) return decoded.error + " (code not decoded)";
    info.clear();
    if (auto encoded = decoded.code->encode(cls, info); !encoded) return encoded.reason() + " (code not encoded)";
    // The Code attribute's info ends where the member's bytes that hold it do.
    const auto member = cls.memberBytes(cls.methods()[m]);
    // The encoded info starts with max_stack, max_locals and code_length, 2 + 2 + 4 bytes, so the
    // original Code attribute's info begins 8 bytes before its code.
    const auto* start = view->code.data() - 8;
    // This bounds the comparison so that `std::equal` never reads past the method's own bytes when
    // the new info is longer.
    const auto available = static_cast<std::size_t>(member.data() + member.size() - start);
    if (info.size() > available || !std::equal(info.begin(), info.end(), start)) {
      return std::string(cls.name()) + "." + std::string(cls.memberName(cls.methods()[m])) +
             std::string(cls.memberDescriptor(cls.methods()[m])) + ": code encodes to other bytes";
    }
  }
  return {};
}
}  // namespace

int runRoundtrip(const std::vector<std::string>& args) {
  std::size_t total = 0, identical = 0, differ = 0, refused = 0, unreadable = 0;
  std::vector<std::uint8_t> out, info;
  forEachClass(
      args,
      [&](SourceClass&& source) {
        ++total;
        try {
          auto cls = ClassFile::read(source.bytes);
          out.clear();
          cls.writeTo(out);
          if (out == source.bytes) {
            // Each method's code decoded into instructions and encoded again.
            if (const auto method = codeThatDiffers(cls, info); !method.empty()) {
              ++differ;
              std::printf("%s\n", terminalText(method).c_str());
              return;
            }
            ++identical;
            return;
          }
          ++differ;
          // When one buffer is a prefix of the other, the mismatch lies at the shorter one's end,
          // so the offset printed is where the shorter buffer ends.
          const auto mismatch = std::mismatch(out.begin(), out.end(), source.bytes.begin(), source.bytes.end());
          std::printf("%s: differs from byte %zu (read %zu bytes, wrote %zu)\n", terminalText(cls.name()).c_str(),
                      static_cast<std::size_t>(mismatch.first - out.begin()), source.bytes.size(), out.size());
        } catch (const std::exception& e) {
          ++refused;
          const auto* error = dynamic_cast<const ClassFileError*>(&e);
          // The class name carried by the error is preferred; when it is empty, as when the read
          // fails before the name is known, the source path or jar entry is used.
          const std::string name = error && !error->className().empty() ? error->className() : source.origin;
          std::printf("%s: refused: %s\n", terminalText(name).c_str(), terminalText(describeReadError(e)).c_str());
        }
      },
      [&](const std::string& error) {
        ++unreadable;
        std::printf("%s\n", terminalText(error).c_str());
      });
  std::printf("%zu classes: %zu identical, %zu differ, %zu refused\n", total, identical, differ, refused);
  // Refused and differing classes both keep `identical` below `total`, so either one fails the
  // run.
  return identical == total && unreadable == 0 ? kExitOk : kExitFailed;
}

}  // namespace mg::classfile::tool
