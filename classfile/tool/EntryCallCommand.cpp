#include "Commands.hpp"
#include "EditCommand.hpp"

#include <cstdio>

namespace mg::classfile::tool {

// Splits at the only dot. "acme/Hooks.exit" gives owner "acme/Hooks" and name "exit". It refuses
// no dot, a dot first or last, a second dot anywhere, and any of `;[()<>:` anywhere in the text.
bool splitMember(const std::string& text, const char* form, std::string& owner, std::string& name) {
  const auto dot = text.rfind('.');
  const bool ok = dot != std::string::npos && dot != 0 && dot + 1 != text.size() &&
                  text.find_first_of(".;[()<>:", dot + 1) == std::string::npos &&
                  text.find_first_of(";[()<>:") == std::string::npos && text.find('.') == dot;
  if (!ok) {
    std::fprintf(stderr, "marrowgate-classfile: the member must read %s, not %s\n", form, text.c_str());
    return false;
  }
  owner = text.substr(0, dot);
  name = text.substr(dot + 1);
  return true;
}

int runEntryCall(const std::vector<std::string>& args) {
  const std::string& callText = args[2];
  const auto colon = callText.find(':');
  // Only dots before the colon count, so a dot in the descriptor part cannot move the split. For
  // "acme/Probe.hit:()V" colon is 14 and dot is 10, giving owner "acme/Probe", name "hit" and
  // descriptor "()V".
  const auto dot = callText.rfind('.', colon);
  if (colon == std::string::npos || dot == std::string::npos || dot == 0 || dot + 1 == colon) {
    std::fprintf(stderr, "marrowgate-classfile: the call must read OWNER.NAME:DESC, for example acme/Probe.hit:()V\n");
    return kExitUsage;
  }
  const std::string owner = callText.substr(0, dot), name = callText.substr(dot + 1, colon - dot - 1),
                    descriptor = callText.substr(colon + 1);
  // Only these two descriptors are accepted: a call with no argument, or one taking a single
  // Object.
  if (descriptor != "()V" && descriptor != "(Ljava/lang/Object;)V") {
    std::fprintf(stderr, "marrowgate-classfile: DESC must be ()V or (Ljava/lang/Object;)V, not %s\n",
                 descriptor.c_str());
    return kExitUsage;
  }
  const EntryCall call{owner, name, descriptor};
  // `call` is captured by reference; it lives until `runEditCommand` returns, which is the whole
  // lifetime of the edit.
  return runEditCommand(args[0], args[1], forEachMethodWithCode([&call](ClassFile& cls, std::size_t method) {
                          return insertEntryCall(cls, method, call);
                        }));
}

}  // namespace mg::classfile::tool
