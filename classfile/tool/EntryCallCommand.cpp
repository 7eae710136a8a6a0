#include "ClassSources.hpp"
#include "Commands.hpp"

#include <marrowgate/classfile/Edits.hpp>

#include <cstdio>
#include <filesystem>
#include <fstream>

namespace mg::classfile::tool {
namespace fs = std::filesystem;

int runEntryCall(const std::vector<std::string>& args) {
  const std::string& callText = args[2];
  const auto colon = callText.find(':');
  const auto dot = callText.rfind('.', colon);
  if (colon == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 == colon) {
    std::fprintf(stderr, "marrowgate-classfile: the call must read OWNER.NAME:DESC, for example acme/Probe.hit:()V\n");
    return kExitUsage;
  }
  const std::string owner = callText.substr(0, dot), name = callText.substr(dot + 1, colon - dot - 1),
                    descriptor = callText.substr(colon + 1);
  if (descriptor != "()V" && descriptor != "(Ljava/lang/Object;)V") {
    std::fprintf(stderr, "marrowgate-classfile: DESC must be ()V or (Ljava/lang/Object;)V, not %s\n",
                 descriptor.c_str());
    return kExitUsage;
  }
  const EntryCall call{owner, name, descriptor};
  const fs::path outDir(args[1]);

  std::size_t classes = 0, changed = 0, refused = 0;
  bool failed = false;
  std::vector<std::uint8_t> out;
  forEachClass(
      {args[0]},
      [&](SourceClass&& source) {
        ++classes;
        auto read = ClassFile::tryRead(source.bytes);
        if (!read) {
          failed = true;
          std::printf("%s: cannot read: %s\n", source.origin.c_str(), read.error.c_str());
          return;
        }
        auto& cls = *read.classFile;
        for (std::size_t m = 0; m < cls.methods().size(); ++m) {
          if (cls.methods()[m].access & (access::kAbstract | access::kNative)) continue;
          const auto result = insertEntryCall(cls, m, call);
          if (result) {
            changed += result.changed();
          } else {
            ++refused;
            std::printf("%s\n", result.reason().c_str());
          }
        }
        const fs::path target = outDir / (std::string(cls.name()) + ".class");
        std::error_code ec;
        fs::create_directories(target.parent_path(), ec);
        out.clear();
        cls.writeTo(out);
        std::ofstream file(target, std::ios::binary | std::ios::trunc);
        file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
        if (!file.flush()) {
          failed = true;
          std::printf("%.*s: cannot write %s\n", static_cast<int>(cls.name().size()), cls.name().data(),
                      target.c_str());
        }
      },
      [&](const std::string& error) {
        failed = true;
        std::printf("%s\n", error.c_str());
      });
  std::printf("%zu classes, %zu methods changed, %zu refused\n", classes, changed, refused);
  return failed ? kExitFailed : kExitOk;
}

}  // namespace mg::classfile::tool
