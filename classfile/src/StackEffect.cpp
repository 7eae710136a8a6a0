/*
 * Counts the operand stack words each instruction pops and pushes, with a long or double as two
 * words, by testing opcode ranges in order. Field and call instructions read their descriptors
 * from the constant pool. Opcodes not listed give an empty optional, among them jsr, ret, wide and
 * jsr_w. A call whose descriptor yields no return type also gives an empty optional.
 */
#include "StackEffect.hpp"

#include "Descriptors.hpp"

namespace mg::classfile::detail {

namespace {
// Words of int, long, float, double.
constexpr int kWords[4] = {1, 2, 1, 2};
}  // namespace

std::optional<StackEffect> stackEffect(const Instruction& insn, const ConstantPool& pool) {
  const std::uint8_t op = insn.opcode;
  const auto pair = [](int pop, int push) { return std::optional<StackEffect>(StackEffect{pop, push}); };
  // nop, iinc, goto, goto_w and return leave the stack as it was.
  if (op == 0x00 || op == 0x84 || op == 0xa7 || op == 0xc8 || op == 0xb1) return pair(0, 0);
  if (op <= 0x08 || (op >= 0x0b && op <= 0x0d) || (op >= 0x10 && op <= 0x13)) return pair(0, 1);
  if (op == 0x09 || op == 0x0a || op == 0x0e || op == 0x0f || op == 0x14) return pair(0, 2);
  if (op >= 0x15 && op <= 0x19) return pair(0, op == 0x16 || op == 0x18 ? 2 : 1);
  // The load_<n> opcodes come four per type. For 0x1e, (0x1e - 0x1a) / 4 = 1 means long, so it
  // pushes two words.
  if (op >= 0x1a && op <= 0x2d) {
    const int kind = (op - 0x1a) / 4;  // i l f d a
    return pair(0, kind == 1 || kind == 3 ? 2 : 1);
  }
  if (op >= 0x2e && op <= 0x35) return pair(2, op == 0x2f || op == 0x31 ? 2 : 1);
  if (op >= 0x36 && op <= 0x3a) return pair(op == 0x37 || op == 0x39 ? 2 : 1, 0);
  if (op >= 0x3b && op <= 0x4e) {
    const int kind = (op - 0x3b) / 4;
    return pair(kind == 1 || kind == 3 ? 2 : 1, 0);
  }
  if (op >= 0x4f && op <= 0x56) return pair(op == 0x50 || op == 0x52 ? 4 : 3, 0);
  switch (op) {
    case 0x57: return pair(1, 0);
    case 0x58: return pair(2, 0);
    case 0x59: return pair(1, 2);
    case 0x5a: return pair(2, 3);
    case 0x5b: return pair(3, 4);
    case 0x5c: return pair(2, 4);
    case 0x5d: return pair(3, 5);
    case 0x5e: return pair(4, 6);
    case 0x5f: return pair(2, 2);
    default: break;
  }
  // Binary arithmetic cycles through int, long, float and double. dadd 0x63 gives index 3, so it
  // pops 4 words and pushes 2.
  if (op >= 0x60 && op <= 0x73) return pair(2 * kWords[(op - 0x60) % 4], kWords[(op - 0x60) % 4]);
  if (op >= 0x74 && op <= 0x77) return pair(kWords[op - 0x74], kWords[op - 0x74]);
  // Even opcodes are the int shifts and odd ones the long shifts, whose shift count is still one
  // int word.
  if (op >= 0x78 && op <= 0x7d) return op % 2 == 0 ? pair(2, 1) : pair(3, 2);
  if (op >= 0x7e && op <= 0x83) return op % 2 == 0 ? pair(2, 1) : pair(4, 2);
  if (op >= 0x85 && op <= 0x93) {
    static const std::uint8_t kFrom[15] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0};
    static const std::uint8_t kTo[15] = {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2, 0, 0, 0};
    return pair(kWords[kFrom[op - 0x85]], kWords[kTo[op - 0x85]]);
  }
  if (op == 0x94 || op == 0x97 || op == 0x98) return pair(4, 1);
  if (op == 0x95 || op == 0x96) return pair(2, 1);
  if ((op >= 0x99 && op <= 0x9e) || op == 0xaa || op == 0xab || op == 0xc2 || op == 0xc3 || op == 0xc6 || op == 0xc7 ||
      op == 0xac || op == 0xae || op == 0xb0 || op == 0xbf) {
    return pair(1, 0);
  }
  if (op >= 0x9f && op <= 0xa6) return pair(2, 0);
  if (op == 0xad || op == 0xaf) return pair(2, 0);
  if (op >= 0xb2 && op <= 0xb5) {
    const auto type = pool.utf8Bytes(
        pool.nameAndType(pool.ref(static_cast<std::uint16_t>(insn.operand)).nameAndTypeIndex).descriptorIndex);
    const int words = slotsOf(type);
    // getfield and putfield also pop the object reference, hence the extra word.
    switch (op) {
      case 0xb2: return pair(0, words);
      case 0xb3: return pair(words, 0);
      case 0xb4: return pair(1, words);
      default: return pair(words + 1, 0);
    }
  }
  if (op >= 0xb6 && op <= 0xba) {
    const auto index = static_cast<std::uint16_t>(insn.operand);
    const auto nat = op == 0xba ? pool.dynamic(index).nameAndTypeIndex : pool.ref(index).nameAndTypeIndex;
    int words = 0;
    const auto ret = forEachParameter(pool.utf8Bytes(pool.nameAndType(nat).descriptorIndex),
                                      [&](std::string_view p) { words += slotsOf(p); });
    if (ret.empty()) return std::nullopt;
    // Every call except invokestatic and invokedynamic also pops its receiver. invokevirtual of
    // (JLjava/lang/String;)D pops 2 + 1 + 1 = 4 words and pushes 2.
    return pair(words + (op == 0xb8 || op == 0xba ? 0 : 1), slotsOf(ret));
  }
  if (op == 0xbb) return pair(0, 1);
  if (op == 0xbc || op == 0xbd || op == 0xbe || op == 0xc0 || op == 0xc1) return pair(1, 1);
  // multianewarray pops one int per dimension, and extra holds that count.
  if (op == 0xc5) return pair(insn.extra, 1);
  return std::nullopt;
}

}  // namespace mg::classfile::detail
