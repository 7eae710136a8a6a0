// Edits on a method's instructions. Each checks what it can before it changes
// anything (the sequence's labels and stack depth, where it goes); what needs
// the whole method (reach of branches, frames, the size limit) is checked
// when the code is encoded.

#include <marrowgate/classfile/Code.hpp>

#include "Opcodes.hpp"
#include "StackEffect.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace mg::classfile {

CodeSequence& CodeSequence::op(std::uint8_t opcode) {
  Instruction insn;
  insn.opcode = opcode;
  return add(insn);
}

CodeSequence& CodeSequence::local(std::uint8_t opcode, std::uint16_t index) {
  Instruction insn;
  insn.opcode = opcode;
  insn.operand = index;
  return add(insn);
}

CodeSequence& CodeSequence::constant(std::uint8_t opcode, std::uint16_t poolIndex) {
  Instruction insn;
  insn.opcode = opcode;
  insn.operand = poolIndex;
  return add(insn);
}

CodeSequence& CodeSequence::push(std::int32_t value) {
  Instruction insn;
  // Picks the shortest form: -1..5 map onto the iconst opcodes by adding to iconst_0, so push(-1)
  // gives the opcode before it; 8-bit values use bipush, 16-bit values sipush.
  if (value >= -1 && value <= 5) {
    insn.opcode = static_cast<std::uint8_t>(opcode::kIconst0 + value);
  } else if (value >= -128 && value <= 127) {
    insn.opcode = opcode::kBipush;
    insn.operand = value;
  } else if (value >= -32768 && value <= 32767) {
    insn.opcode = opcode::kSipush;
    insn.operand = value;
  } else {
    insn.opcode = opcode::kNop;  // refused when inserted: a constant this wide belongs in the pool (ldc)
    // A nop with extra 1 is the mark checkSequence_ refuses.
    insn.extra = 1;
  }
  return add(insn);
}

CodeSequence& CodeSequence::branch(std::uint8_t opcode, Label target) {
  Instruction insn;
  insn.opcode = opcode;
  insn.label = target;
  return add(insn);
}

CodeSequence& CodeSequence::bind(Label label) {
  Instruction insn;
  insn.isLabel = true;
  insn.label = label;
  return add(insn);
}

CodeSequence& CodeSequence::add(const Instruction& instruction) {
  // Every added item gets origin kInserted, which find, splice_ and replace use to tell it from
  // code read from the class.
  items_.push_back(instruction);
  items_.back().origin = Instruction::kInserted;
  return *this;
}

namespace {
bool bound(std::span<const Instruction> items, Label label) {
  return std::any_of(items.begin(), items.end(), [&](const Instruction& i) { return i.isLabel && i.label == label; });
}

// A sequence binds a few labels: a short list beats a hash map.
template <typename V>
class LabelMap {
 public:
  // A returned pointer stays valid only until operator[] adds an entry, since entries live in a
  // vector.
  V* find(std::uint32_t id) {
    for (auto& e : entries_) {
      if (e.first == id) return &e.second;
    }
    return nullptr;
  }
  V& operator[](std::uint32_t id) {
    if (V* v = find(id)) return *v;
    // An unknown id gets a value-initialized entry.
    return entries_.emplace_back(id, V{}).second;
  }
  bool empty() const noexcept { return entries_.empty(); }

 private:
  std::vector<std::pair<std::uint32_t, V>> entries_;
};
}  // namespace

// Checks a sequence on its own: opcodes, labels, and the stack depth it
// leaves on the paths that fall through (`depthChange`) and reaches (`peak`,
// both relative to the depth it starts at).
std::string MethodCode::checkSequence_(const CodeSequence& code, int& depthChange, int& peak) const {
  const auto items = code.instructions();
  LabelMap<int> depthAt;
  // First pass: each label the sequence binds must have been made by this code and be bound
  // nowhere else, in the sequence or the method; -100000 marks a bound label whose depth is not
  // yet known.
  for (const auto& item : items) {
    if (!item.isLabel) continue;
    if (!item.label.valid() || item.label.id >= labelCount_) return "a label of the sequence was not made by this code";
    if (depthAt.find(item.label.id) || bound(items_, item.label)) return "the sequence binds a label twice";
    depthAt[item.label.id] = -100000;
  }
  int depth = 0;
  bool reachable = true;
  peak = 0;
  // Second pass tracks depth relative to the sequence's start; a branch fixes the depth expected
  // at its label, and code after a jump is reachable again only at a label an earlier branch gave
  // a depth.
  for (const auto& item : items) {
    if (item.isLabel) {
      auto& known = depthAt[item.label.id];
      if (!reachable && known == -100000) return "code after a jump in the sequence is reached by no earlier branch";
      // Falling into a label that a branch already reached needs the same depth on both paths.
      if (reachable && known != -100000 && known != depth)
        return "paths in the sequence meet at different stack depths";
      if (!reachable) depth = known;
      known = depth;
      reachable = true;
      continue;
    }
    if (!reachable) return "code after a jump in the sequence is reached by no branch";
    const std::uint8_t op = item.opcode;
    if (item.opcode == opcode::kNop && item.extra == 1)
      return "push() takes values of 16 bits; load wider ones with ldc";
    if (op == opcode::kJsr || op == opcode::kJsrW || op == opcode::kRet) return "jsr and ret are not inserted";
    if (detail::isSwitch(op)) return "switches are not inserted";
    if (op == opcode::kWide || detail::operandsOf(op) == detail::Operands::Invalid) {
      return "opcode " + std::to_string(op) + " is not an instruction to insert";
    }
    if (detail::isReturn(op)) {
      // The kind comes after ')': boolean, byte, char and short return as int, and an array
      // accepts areturn. kReturns follows ireturn through return in opcode order, so for (I)[B
      // areturn wants L, meets [, and passes.
      const auto ret = descriptor_.substr(descriptor_.find(')') + 1);
      const char kind = ret[0] == 'Z' || ret[0] == 'B' || ret[0] == 'C' || ret[0] == 'S' ? 'I' : ret[0];
      static const char kReturns[] = "IJFDLV";
      const char wants = kReturns[op - opcode::kIreturn];
      if (!(wants == kind || (wants == 'L' && kind == '['))) {
        return "opcode " + std::to_string(op) + " does not return what " + descriptor_ + " returns";
      }
    }
    const auto effect = detail::stackEffect(item, *pool_);
    if (!effect) return "opcode " + std::to_string(op) + " has no known stack effect";
    // Depth is counted in words from stackEffect; peak is taken after each instruction's pops and
    // pushes.
    depth -= effect->pop;
    depth += effect->push;
    peak = std::max(peak, depth);
    if (detail::isBranch(op)) {
      if (!item.label.valid()) return "a branch of the sequence has no target";
      int* known = depthAt.find(item.label.id);
      // A branch leaving the sequence must reach a label bound in the method and leave the stack
      // as the sequence found it, since the depth at that label is not known here.
      if (known == nullptr) {
        if (!bound(items_, item.label)) return "a branch of the sequence goes to a label that is bound nowhere";
        if (depth != 0) return "a branch out of the sequence leaves the stack changed by " + std::to_string(depth);
      } else if (*known == -100000) {
        *known = depth;
      } else if (*known != depth) {
        return "paths in the sequence meet at different stack depths";
      }
    }
    if (detail::endsRun(op)) reachable = false;
  }
  // A sequence ending after a jump, return or throw has no fall-through, so its change counts as
  // 0.
  depthChange = reachable ? depth : 0;
  return {};
}

namespace {
std::string place(const char* where, std::size_t item) {
  // An item of -1 means no item number is shown.
  return item == static_cast<std::size_t>(-1) ? std::string(where) : std::string(where) + " " + std::to_string(item);
}
}  // namespace

// The code after an insertion point expects the depth it had, so the sequence must end where it
// started; a ClassFileError from the check becomes the refusal text.
std::string MethodCode::checkInsert_(const CodeSequence& code, int& peak) const {
  int change = 0;
  std::string problem;
  try {
    problem = checkSequence_(code, change, peak);
  } catch (const ClassFileError& e) {
    problem = e.what();
  }
  if (problem.empty() && change != 0) {
    problem = "the sequence leaves the stack changed by " + std::to_string(change) + " words";
  }
  return problem;
}

EditResult MethodCode::insertAt_(std::size_t position, const CodeSequence& code, const char* where, std::size_t item) {
  int peak = 0;
  if (auto problem = checkInsert_(code, peak); !problem.empty()) {
    return EditResult::refused(label_() + ": " + place(where, item) + ": " + problem);
  }
  return splice_(position, code, peak, where, item);
}

EditResult MethodCode::splice_(std::size_t position, const CodeSequence& code, int peak, const char* where,
                               std::size_t item) {
  // When the item at the position was itself inserted, the peak adds to the current maxStack_,
  // which already counts earlier insertions; otherwise to max_stack as read. A read max of 4 and a
  // peak of 2 raise maxStack_ to at least 6.
  const bool afterInserted = position < items_.size() && items_[position].origin == Instruction::kInserted;
  const int base = afterInserted ? maxStack_ : readMaxStack_;
  maxStack_ = static_cast<std::uint16_t>(std::min(65535, std::max<int>(maxStack_, base + peak)));
  std::uint32_t locals = maxLocals_;
  // max_locals grows to cover every local the sequence names; long and double take two slots, so
  // lstore 7 needs 9.
  for (const auto& insn : code.instructions()) {
    if (insn.isLabel) continue;
    const auto ops = detail::operandsOf(insn.opcode);
    if (ops == detail::Operands::Local || ops == detail::Operands::Iinc) {
      const bool two = insn.opcode == opcode::kLload || insn.opcode == opcode::kDload ||
                       insn.opcode == opcode::kLstore || insn.opcode == opcode::kDstore;
      locals = std::max<std::uint32_t>(locals, static_cast<std::uint32_t>(insn.operand) + (two ? 2 : 1));
    } else if ((insn.opcode >= 0x1a && insn.opcode <= 0x2d) || (insn.opcode >= 0x3b && insn.opcode <= 0x4e)) {
      const int kind = insn.opcode <= 0x2d ? (insn.opcode - 0x1a) / 4 : (insn.opcode - 0x3b) / 4;
      const int index = insn.opcode <= 0x2d ? (insn.opcode - 0x1a) % 4 : (insn.opcode - 0x3b) % 4;
      locals = std::max<std::uint32_t>(locals, static_cast<std::uint32_t>(index + (kind == 1 || kind == 3 ? 2 : 1)));
    }
  }
  if (locals > 65535) {
    return EditResult::refused(label_() + ": " + place(where, item) + ": a local index passes 65,535");
  }
  maxLocals_ = static_cast<std::uint16_t>(locals);
  edited_ = true;
  // An empty sequence changes no items but still counts as one applied edit and marks the code
  // edited.
  if (code.empty()) return EditResult::applied(1);
  // Labels the sequence binds get fresh ids for each copy, so the same
  // sequence can be inserted in several places.
  const auto at = items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(position), code.instructions().begin(),
                                code.instructions().end());
  // Fresh ids go to the copy only, so the sequence's own labels never become bound in items_ and
  // checkSequence_ accepts the same sequence again; branches to labels outside it keep their ids.
  const auto copy = std::span<Instruction>(&*at, code.instructions().size());
  LabelMap<std::uint32_t> fresh;
  for (auto& insn : copy) {
    if (insn.isLabel) fresh[insn.label.id] = labelCount_++;
  }
  if (!fresh.empty()) {
    for (auto& insn : copy) {
      if (const auto* id = fresh.find(insn.label.id); insn.label.valid() && id != nullptr) insn.label.id = *id;
    }
  }
  return EditResult::applied(1);
}

EditResult MethodCode::insertBefore(std::size_t item, const CodeSequence& code) {
  if (item >= items_.size() || items_[item].isLabel) {
    return EditResult::refused(label_() + ": item " + std::to_string(item) + " is no instruction");
  }
  return insertAt_(item, code, "before item", item);
}

EditResult MethodCode::insertAfter(std::size_t item, const CodeSequence& code) {
  if (item >= items_.size() || items_[item].isLabel) {
    return EditResult::refused(label_() + ": item " + std::to_string(item) + " is no instruction");
  }
  // Code inserted after a jump, return, throw or switch would not be reached.
  if (detail::endsRun(items_[item].opcode)) {
    return EditResult::refused(label_() + ": nothing runs after opcode " + std::to_string(items_[item].opcode) +
                               " (a jump, return, throw or switch); insert before its successor instead");
  }
  return insertAt_(item + 1, code, "after item", item);
}

EditResult MethodCode::insertAtEntry(const CodeSequence& code) {
  return insertAt_(0, code, "at entry", static_cast<std::size_t>(-1));
}

EditResult MethodCode::insertBeforeReturns(const CodeSequence& code) {
  std::size_t returns = 0, last = 0;
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].isLabel && detail::isReturn(items_[i].opcode)) ++returns, last = i;
  }
  // With no return there is nothing to do, reported as zero applied.
  if (returns == 0) return EditResult::applied(0);
  // The sequence is checked once, then copied before each return from the
  // last back, so earlier indexes stay valid.
  int peak = 0;
  if (auto problem = checkInsert_(code, peak); !problem.empty()) {
    return EditResult::refused(label_() + ": " + place("before the return at item", last) + ": " + problem);
  }
  // Each insertion shifts only items at or after it, so walking back from the last return keeps
  // the earlier returns' indexes.
  for (std::size_t i = last + 1; i-- > 0;) {
    if (items_[i].isLabel || !detail::isReturn(items_[i].opcode)) continue;
    if (auto result = splice_(i, code, peak, "before the return at item", i); !result) return result;
  }
  return EditResult::applied(returns);
}

EditResult MethodCode::replace(std::size_t item, const CodeSequence& code) {
  if (item >= items_.size() || items_[item].isLabel) {
    return EditResult::refused(label_() + ": item " + std::to_string(item) + " is no instruction");
  }
  const Instruction old = items_[item];
  const char* const where = "replacing item";
  // Frames name a new instruction by its offset as the place an uninitialized object was made.
  if (old.opcode == opcode::kNew) {
    return EditResult::refused(label_() + ": " + place(where, item) +
                               ": a new instruction is named by the frames of its object");
  }
  int change = 0, peak = 0;
  std::optional<detail::StackEffect> effect;
  std::string problem;
  try {
    effect = detail::stackEffect(old, *pool_);
    problem = checkSequence_(code, change, peak);
  } catch (const ClassFileError& e) {
    problem = e.what();
  }
  if (problem.empty() && !effect) problem = "the replaced instruction has no known stack effect";
  // The sequence must change the stack as the old instruction did: replacing iadd, which pops 2
  // and pushes 1, needs a change of -1.
  if (problem.empty() && change != effect->push - effect->pop) {
    problem = "the replacement changes the stack by " + std::to_string(change) + " words, the instruction by " +
              std::to_string(effect->push - effect->pop);
  }
  if (!problem.empty()) return EditResult::refused(label_() + ": " + place(where, item) + ": " + problem);
  // Checked above against the replaced instruction's own effect.
  auto result = splice_(item + 1, code, peak, where, item);
  if (!result) return result;
  if (old.origin != Instruction::kInserted) {
    // A zero-size mark keeps the old instruction's offset for the line and
    // local-variable tables.
    items_[item].isLabel = true;
    items_[item].label = Label{};
  } else {
    // An inserted instruction has no offset to keep, so it is erased.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(item));
  }
  return result;
}

// An empty sequence changes the stack by 0, so only an instruction whose pops equal its pushes,
// such as nop or iinc, can be removed.
EditResult MethodCode::remove(std::size_t item) { return replace(item, CodeSequence()); }

}  // namespace mg::classfile
