#pragma once
// How many operand stack words an instruction takes and leaves, without the
// types: enough to check the depth an inserted sequence leaves behind.

#include <marrowgate/classfile/Code.hpp>

namespace mg::classfile::detail {

struct StackEffect {
  int pop = 0;
  int push = 0;
};

// Throws ClassFileError when a constant it names is of the wrong kind;
// empty optional for an opcode it does not know.
std::optional<StackEffect> stackEffect(const Instruction& insn, const ConstantPool& pool);

}  // namespace mg::classfile::detail
