#pragma once
// What every command that edits shares: read each class under IN, edit it,
// write it to OUT/<internal name>.class, print one line per refusal and the
// summary, and turn the outcome into the exit status.

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/Edits.hpp>

#include <cstddef>
#include <functional>
#include <string>

namespace mg::classfile::tool {

// The methods one edit changed and refused in a class.
struct EditTally {
  std::size_t changed = 0;
  std::size_t refused = 0;
};

// Edits one class in place; prints nothing itself (refusals go through
// `report`, which prints them in the command's form).
using ClassEdit = std::function<void(ClassFile&, EditTally&, const std::function<void(const EditResult&)>& report)>;

// Applies `edit` to every method with code (not abstract, not native) through
// `editMethod`, tallying what it returns.
ClassEdit forEachMethodWithCode(std::function<EditResult(ClassFile&, std::size_t method)> editMethod);

// Runs an edit command over IN into OUT and returns its exit status. The last
// line printed is `<n> classes, <n> methods changed, <n> refused, <n> not written`.
int runEditCommand(const std::string& in, const std::string& out, const ClassEdit& edit);

}  // namespace mg::classfile::tool
