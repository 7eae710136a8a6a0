/*
 * Provides the exit-call and entry-guard edit commands. Each parses `args[2]` as OWNER.NAME with
 * `splitMember`, then runs the matching library edit on every method with code from IN (`args[0]`)
 * into OUT (`args[1]`).
 */
#include "Commands.hpp"
#include "EditCommand.hpp"

#include <marrowgate/classfile/ExitCallAndGuard.hpp>

namespace mg::classfile::tool {

int runExitCall(const std::vector<std::string>& args) {
  std::string owner, name;
  if (!splitMember(args[2], "OWNER.NAME, for example acme/Hooks.exit", owner, name)) return kExitUsage;
  // The lambda captures `owner` and `name` by reference; this is fine because `runEditCommand`
  // finishes before they go out of scope.
  return runEditCommand(args[0], args[1], forEachMethodWithCode([&](ClassFile& cls, std::size_t method) {
                          return insertExitCall(cls, method, owner, name);
                        }));
}

int runEntryGuard(const std::vector<std::string>& args) {
  std::string owner, field;
  if (!splitMember(args[2], "OWNER.FIELD, for example acme/Flags.off", owner, field)) return kExitUsage;
  return runEditCommand(args[0], args[1], forEachMethodWithCode([&](ClassFile& cls, std::size_t method) {
                          return insertEntryGuard(cls, method, owner, field);
                        }));
}

}  // namespace mg::classfile::tool
