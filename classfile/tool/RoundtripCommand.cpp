#include "ClassSources.hpp"
#include "Commands.hpp"
#include "TerminalText.hpp"

#include <marrowgate/classfile/ClassFile.hpp>

#include <algorithm>
#include <cstdio>

namespace mg::classfile::tool {

int runRoundtrip(const std::vector<std::string>& args) {
  std::size_t total = 0, identical = 0, differ = 0, refused = 0, unreadable = 0;
  std::vector<std::uint8_t> out;
  forEachClass(
      args,
      [&](SourceClass&& source) {
        ++total;
        try {
          const auto cls = ClassFile::read(source.bytes);
          out.clear();
          cls.writeTo(out);
          if (out == source.bytes) {
            ++identical;
            return;
          }
          ++differ;
          const auto mismatch = std::mismatch(out.begin(), out.end(), source.bytes.begin(), source.bytes.end());
          std::printf("%s: differs from byte %zu (read %zu bytes, wrote %zu)\n", terminalText(cls.name()).c_str(),
                      static_cast<std::size_t>(mismatch.first - out.begin()), source.bytes.size(), out.size());
        } catch (const std::exception& e) {
          ++refused;
          const auto* error = dynamic_cast<const ClassFileError*>(&e);
          const std::string name = error && !error->className().empty() ? error->className() : source.origin;
          std::printf("%s: refused: %s\n", terminalText(name).c_str(), terminalText(describeReadError(e)).c_str());
        }
      },
      [&](const std::string& error) {
        ++unreadable;
        std::printf("%s\n", terminalText(error).c_str());
      });
  std::printf("%zu classes: %zu identical, %zu differ, %zu refused\n", total, identical, differ, refused);
  return identical == total && unreadable == 0 ? kExitOk : kExitFailed;
}

}  // namespace mg::classfile::tool
