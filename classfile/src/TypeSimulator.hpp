#pragma once
// The types of locals and operand stack after one instruction, as the
// verifier sees them, from the constant pool alone: no class is loaded, so
// nothing here needs the class hierarchy.

#include <marrowgate/classfile/Code.hpp>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile::detail {

// One entry per slot and per stack word: a long or double is its type
// followed by Top.
struct TypeState {
  std::vector<VerificationType> locals, stack;
};

class TypeSimulator {
 public:
  TypeSimulator(const ConstantPool& pool, std::vector<std::string>& names, std::span<const Instruction> items)
      : pool_(pool), names_(names), items_(items) {}

  // Applies `insn` to `state`; returns the reason when it cannot (stack
  // underflow, a constant of the wrong kind).
  std::string step(const Instruction& insn, TypeState& state);

  std::uint32_t intern(std::string_view className);
  // The type of a value of this field type.
  VerificationType typeOf(std::string_view fieldType);

  // Between a frame's entries (long once) and words (long then Top).
  static void toWords(std::span<const VerificationType> entries, std::vector<VerificationType>& words);
  static std::vector<VerificationType> toEntries(std::span<const VerificationType> words, bool trimTop);

 private:
  void push(TypeState& s, VerificationType t);
  bool pop(TypeState& s, std::size_t words);
  void store(TypeState& s, std::size_t index, VerificationType t);
  std::string invoke(const Instruction& insn, TypeState& s);

  const ConstantPool& pool_;
  std::vector<std::string>& names_;
  std::span<const Instruction> items_;
};

// Words a value of this verification type takes.
inline std::size_t wordsOf(const VerificationType& t) noexcept {
  return t.kind == VerificationType::Long || t.kind == VerificationType::Double ? 2 : 1;
}

}  // namespace mg::classfile::detail
