#pragma once
// What follows each opcode in the code, and which instructions end a
// straight run of code.

#include <array>
#include <cstddef>
#include <cstdint>

namespace mg::classfile::detail {

enum class Operands : std::uint8_t {
  Invalid,
  None,
  Local,       // u1 local index (u2 after wide)
  Byte,        // bipush: s1
  Short,       // sipush: s2
  NewArray,    // u1 array type
  Pool1,       // ldc: u1 constant index
  Pool2,       // u2 constant index
  Branch2,     // s2 offset
  Branch4,     // s4 offset
  Iinc,        // u1 local, s1 increment (u2, s2 after wide)
  Interface,   // u2 index, u1 count, u1 zero
  Dynamic,     // u2 index, two zero bytes
  MultiArray,  // u2 index, u1 dimensions
  Table,
  Lookup,
  Wide,
};

constexpr Operands operandsByRange(std::uint8_t op) noexcept {
  if (op <= 0x0f) return Operands::None;
  if (op == 0x10) return Operands::Byte;
  if (op == 0x11) return Operands::Short;
  if (op == 0x12) return Operands::Pool1;
  if (op == 0x13 || op == 0x14) return Operands::Pool2;
  if (op >= 0x15 && op <= 0x19) return Operands::Local;
  if (op >= 0x1a && op <= 0x35) return Operands::None;
  if (op >= 0x36 && op <= 0x3a) return Operands::Local;
  if (op >= 0x3b && op <= 0x83) return Operands::None;
  if (op == 0x84) return Operands::Iinc;
  if (op >= 0x85 && op <= 0x98) return Operands::None;
  if (op >= 0x99 && op <= 0xa8) return Operands::Branch2;
  if (op == 0xa9) return Operands::Local;
  if (op == 0xaa) return Operands::Table;
  if (op == 0xab) return Operands::Lookup;
  if (op >= 0xac && op <= 0xb1) return Operands::None;
  if (op >= 0xb2 && op <= 0xb8) return Operands::Pool2;
  if (op == 0xb9) return Operands::Interface;
  if (op == 0xba) return Operands::Dynamic;
  if (op == 0xbb) return Operands::Pool2;
  if (op == 0xbc) return Operands::NewArray;
  if (op == 0xbd) return Operands::Pool2;
  if (op >= 0xbe && op <= 0xbf) return Operands::None;
  if (op >= 0xc0 && op <= 0xc1) return Operands::Pool2;
  if (op >= 0xc2 && op <= 0xc3) return Operands::None;
  if (op == 0xc4) return Operands::Wide;
  if (op == 0xc5) return Operands::MultiArray;
  if (op >= 0xc6 && op <= 0xc7) return Operands::Branch2;
  if (op >= 0xc8 && op <= 0xc9) return Operands::Branch4;
  return Operands::Invalid;
}

// One look-up per instruction: the scans of whole methods ask for every one.
inline constexpr auto kOperands = [] {
  std::array<Operands, 256> table{};
  for (int op = 0; op < 256; ++op) table[static_cast<std::size_t>(op)] = operandsByRange(static_cast<std::uint8_t>(op));
  return table;
}();

constexpr Operands operandsOf(std::uint8_t op) noexcept { return kOperands[op]; }

constexpr bool isConditional(std::uint8_t op) noexcept {
  return (op >= 0x99 && op <= 0xa6) || op == 0xc6 || op == 0xc7;
}
constexpr bool isReturn(std::uint8_t op) noexcept { return op >= 0xac && op <= 0xb1; }
constexpr bool isBranch(std::uint8_t op) noexcept { return isConditional(op) || op == 0xa7 || op == 0xc8; }
constexpr bool isSwitch(std::uint8_t op) noexcept { return op == 0xaa || op == 0xab; }
// After these, the next instruction is reached only by a branch.
inline bool endsRun(std::uint8_t op) noexcept {
  return op == 0xa7 || op == 0xc8 || isReturn(op) || op == 0xbf || isSwitch(op);
}
// The condition that holds when `op` does not jump.
inline std::uint8_t invertedCondition(std::uint8_t op) noexcept {
  if (op == 0xc6) return 0xc7;
  if (op == 0xc7) return 0xc6;
  return static_cast<std::uint8_t>(((op - 0x99) ^ 1) + 0x99);
}

}  // namespace mg::classfile::detail
