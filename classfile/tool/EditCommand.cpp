#include "EditCommand.hpp"

#include "ClassOutput.hpp"
#include "ClassSources.hpp"
#include "Commands.hpp"
#include "TerminalText.hpp"

#include <cstdio>
#include <utility>
#include <vector>

namespace mg::classfile::tool {

// Wraps a per-method edit into a whole-class edit. It skips abstract and native methods, adds the
// result's `changed()` count to the tally on success, and counts and reports each refusal.
ClassEdit forEachMethodWithCode(std::function<EditResult(ClassFile&, std::size_t method)> editMethod) {
  return [editMethod = std::move(editMethod)](ClassFile& cls, EditTally& tally,
                                              const std::function<void(const EditResult&)>& report) {
    for (std::size_t m = 0; m < cls.methods().size(); ++m) {
      if (cls.methods()[m].access & (access::kAbstract | access::kNative)) continue;
      const auto result = editMethod(cls, m);
      if (result) {
        tally.changed += result.changed();
      } else {
        ++tally.refused;
        report(result);
      }
    }
  };
}

// Reads every class under `in`, applies `edit`, and writes the result into `out` under its
// internal name. The exit status is failure only when a source error occurs, a class cannot be
// read, or a class cannot be written. Refused methods are printed and counted but do not change
// the status, and a class with refusals is still written with its other edits.
int runEditCommand(const std::string& in, const std::string& out, const ClassEdit& edit) {
  const ClassOutput output(out);
  std::size_t classes = 0, notWritten = 0;
  EditTally tally;
  bool failed = false;
  // One buffer is reused for every class; it is cleared before each `writeTo`.
  std::vector<std::uint8_t> bytes;
  const auto report = [](const EditResult& result) { std::printf("%s\n", terminalText(result.reason()).c_str()); };
  forEachClass(
      {in},
      [&](SourceClass&& source) {
        ++classes;
        auto read = ClassFile::tryRead(source.bytes);
        if (!read) {
          failed = true;
          ++notWritten;
          std::printf("%s: cannot read: %s\n", terminalText(source.origin).c_str(), terminalText(read.error).c_str());
          return;
        }
        auto& cls = *read.classFile;
        edit(cls, tally, report);
        bytes.clear();
        cls.writeTo(bytes);
        // The output name comes from the edited class, not from the source path, so a jar entry's
        // folder in the archive has no effect on where it lands.
        if (const auto problem = output.write(cls.name(), bytes); !problem.empty()) {
          failed = true;
          ++notWritten;
          std::printf("%s: not written: %s\n", terminalText(source.origin).c_str(), problem.c_str());
        }
      },
      [&](const std::string& error) {
        failed = true;
        std::printf("%s\n", terminalText(error).c_str());
      });
  std::printf("%zu classes, %zu methods changed, %zu refused, %zu not written\n", classes, tally.changed, tally.refused,
              notWritten);
  return failed ? kExitFailed : kExitOk;
}

}  // namespace mg::classfile::tool
