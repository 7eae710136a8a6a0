// Writes a method's instructions back as a Code attribute. Instructions keep
// the form they were read with; a branch that no longer reaches is widened
// (goto to goto_w, a conditional to the inverted condition over goto_w), and
// the layout is redone until every branch reaches. Every table that holds a
// code offset is moved; stack map frames are kept in the form they were read
// with where that still holds, and new ones are computed where the new code
// needs them.

#include <marrowgate/classfile/Code.hpp>

#include "Bytes.hpp"
#include "CodeTypeAnnotations.hpp"
#include "Opcodes.hpp"
#include "TypeSimulator.hpp"

#include <algorithm>
#include <map>

namespace mg::classfile {

using detail::Cursor;
using detail::load16;
using detail::Operands;
using detail::put16;
using detail::put32;
using detail::put8;
using detail::store16;
using detail::TypeSimulator;
using detail::TypeState;
using VT = VerificationType;

namespace {
// Largest code length accepted: layOut refuses a layout whose total byte count goes past this.
constexpr std::uint32_t kMaxCode = 65535;

// Reused by commit from one method to the next on the same thread. Its capacity survives between
// calls, and only a right-sized copy is handed to the class.
thread_local std::vector<std::uint8_t> t_memberBuffer;

// The range of a signed 16-bit branch offset. A narrow branch can reach its target only when the
// distance falls inside it.
bool fitsShort(std::int64_t v) { return v >= -32768 && v <= 32767; }

// Object types take their name from the class-name table by index. Every other kind takes a fixed
// name indexed by the kind value itself.
std::string describe(const VT& t, const std::vector<std::string>& names) {
  static const char* const kNames[] = {"top", "int",          "float", "double", "long", "null", "uninitializedThis",
                                       "",    "uninitialized"};
  return t.kind == VT::Object ? names[t.name] : std::string(kNames[t.kind]);
}
}  // namespace

// One encoder serves one run() call. Its member tables are filled in order: labels, then layout,
// then frames, then the origin map. Each step reads what the earlier ones left.
class CodeEncoder {
 public:
  // The simulator is built over the same pool, class-name table and instruction list the encoder
  // uses, so types it produces index the same names_.
  CodeEncoder(const MethodCode& code, ClassFile& cls)
      : code_(code),
        items_(code.items_),
        cls_(cls),
        pool_(cls.constantPool()),
        names_(code.classNames_),
        sim_(cls.constantPool(), names_, code.items_) {}

  // Appends the Code attribute body, without its name and length, to `info`. Returns an empty
  // string on success, or a message on refusal. Output may already be partly appended when a
  // message is returned.
  std::string run(std::vector<std::uint8_t>& info) {
    // labelItem_ maps a label id to the index of the item that binds it. Ids with no binding keep
    // kNoItem.
    labelItem_.assign(code_.labelCount_, kNoItem);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (items_[i].isLabel && items_[i].label.valid()) labelItem_[items_[i].label.id] = i;
    }
    // Every branch and switch target must be bound before any offset is computed, because offsetOf
    // indexes labelItem_ without checking.
    for (const auto& item : items_) {
      if (item.isLabel || !(detail::isBranch(item.opcode) || detail::isSwitch(item.opcode))) continue;
      if (anyTarget(item,
                    [&](Label l) { return !l.valid() || l.id >= labelItem_.size() || labelItem_[l.id] == kNoItem; })) {
        return "a branch goes to a label that is bound nowhere";
      }
    }
    // Layout comes first: frames() reads widened_ to find the fall-through of widened
    // conditionals, and writing reads the final offsets.
    if (auto problem = layOut(); !problem.empty()) return problem;
    if (auto problem = frames(); !problem.empty()) return problem;
    // The limits are copied from the method as read; nothing here recomputes max_stack or
    // max_locals.
    put16(info, code_.maxStack_);
    put16(info, code_.maxLocals_);
    put32(info, length_);
    const std::size_t codeStart = info.size();
    writeCode(info);
    // writeCode must emit exactly the sizes sizeAt promised, or every later offset, frame delta
    // and table entry would be off.
    if (info.size() - codeStart != length_) return "internal error: code size differs from its layout";

    // The handler count is written as a placeholder and patched afterwards, since handlers whose
    // range collapsed are left out.
    const std::size_t countAt = info.size();
    put16(info, 0);
    std::uint16_t handlers = 0;
    for (const auto& h : code_.handlers_) {
      const auto start = offsetOf(h.start), end = offsetOf(h.end), handler = offsetOf(h.handler);
      if (start >= end) continue;  // everything it covered was removed
      put16(info, static_cast<std::uint16_t>(start));
      put16(info, static_cast<std::uint16_t>(end));
      put16(info, static_cast<std::uint16_t>(handler));
      put16(info, h.catchType);
      ++handlers;
    }
    store16(info.data() + countAt, handlers);

    // Must run after layout and before the attributes: relocate and the uninitialized entries in
    // frames both read newOffset_.
    originMap();
    const std::size_t attributesAt = info.size();
    put16(info, 0);
    std::uint16_t attributes = 0;
    bool wroteFrames = false;
    // Each attribute is written in place, its length filled in after.
    for (const auto& raw : code_.attributes_) {
      put16(info, raw.nameIndex);
      const std::size_t lengthAt = info.size();
      put32(info, 0);
      // Kind 1 marks the frame attribute. Its body is rebuilt from frameAt_ rather than copied, so
      // frames computed for new code are included.
      if (raw.kind == 1) {
        writeFrames(info);
        wroteFrames = true;
      } else {
        info.insert(info.end(), raw.body.begin(), raw.body.end());
        // The body was copied unchanged just above. relocate then rewrites its offsets where they
        // sit, so the pointer is taken after the insert has finished growing `info`.
        if (auto problem = relocate(raw, info.data() + lengthAt + 4, raw.body.size()); !problem.empty()) return problem;
      }
      detail::store32(info.data() + lengthAt, static_cast<std::uint32_t>(info.size() - lengthAt - 4));
      ++attributes;
    }
    // A frame table is added when frames exist but the method had none. This happens when new code
    // needs frames in a method that needed none before.
    if (!wroteFrames && !order_.empty()) {
      put16(info, pool_.addUtf8Bytes("StackMapTable"));
      const std::size_t lengthAt = info.size();
      put32(info, 0);
      writeFrames(info);
      detail::store32(info.data() + lengthAt, static_cast<std::uint32_t>(info.size() - lengthAt - 4));
      ++attributes;
    }
    store16(info.data() + attributesAt, attributes);
    return {};
  }

 private:
  static constexpr std::size_t kNoItem = static_cast<std::size_t>(-1);

  // Calls `f` with each label a branch or switch goes to; stops at the first
  // call that answers true, and answers whether one did.
  template <typename F>
  bool anyTarget(const Instruction& item, F f) const {
    // A switch's case targets are offered before its default, and the default is offered last.
    if (detail::isSwitch(item.opcode)) {
      const auto& table = code_.switches_[item.switchIndex];
      for (const Label l : table.targets) {
        if (f(l)) return true;
      }
      return f(table.defaultTarget);
    }
    return f(item.label);
  }

  // A local access needs the wide prefix when it was read that way, when the index passes 255, or,
  // for iinc, when the increment leaves the signed byte range.
  bool wideLocal(const Instruction& item) const {
    return item.wide || item.operand > 255 || (item.opcode == opcode::kIinc && (item.extra < -128 || item.extra > 127));
  }

  // Byte size of item `i` when it starts at `pc`. Labels take no space. Switch size depends on
  // `pc` through its alignment padding, which is why layout cannot size items in a single pass.
  std::uint32_t sizeAt(std::size_t i, std::uint32_t pc) const {
    const auto& item = items_[i];
    if (item.isLabel) return 0;
    switch (detail::operandsOf(item.opcode)) {
      case Operands::None: return 1;
      case Operands::Local: return wideLocal(item) ? 4 : 2;
      case Operands::Iinc: return wideLocal(item) ? 6 : 3;
      case Operands::Byte:
      case Operands::NewArray: return 2;
      case Operands::Pool1: return item.operand > 255 ? 3 : 2;
      case Operands::Short:
      case Operands::Pool2: return 3;
      case Operands::Interface:
      case Operands::Dynamic: return 5;
      case Operands::MultiArray: return 4;
      // A widened goto becomes a 5-byte goto_w. A widened conditional becomes 8 bytes: a 3-byte
      // inverted branch followed by a 5-byte goto_w.
      case Operands::Branch2: return widened_[i] ? (item.opcode == opcode::kGoto ? 5 : 8) : 3;
      case Operands::Branch4: return 5;
      case Operands::Table:
      case Operands::Lookup: {
        const auto& table = code_.switches_[item.switchIndex];
        // Pads so the operands start on a multiple of 4. Example: a switch at pc 5 gets 3 - 1 = 2
        // pad bytes, so its default offset starts at 8.
        const std::uint32_t pad = 3 - (pc % 4);
        const auto n = static_cast<std::uint32_t>(table.targets.size());
        return 1 + pad + (item.opcode == opcode::kTableswitch ? 12 + 4 * n : 8 + 8 * n);
      }
      default: return 1;
    }
  }

  // Repeats layout until no narrow branch is out of reach. widened_ entries only ever turn true,
  // so each round that changes anything widens at least one more item. The loop therefore ends
  // within items_.size() + 1 rounds, or refuses on size.
  std::string layOut() {
    widened_.assign(items_.size(), false);
    offsets_.resize(items_.size() + 1);
    for (int round = 0;; ++round) {
      std::uint64_t pc = 0;
      for (std::size_t i = 0; i < items_.size(); ++i) {
        // Offsets are clamped so an oversized layout does not wrap before the size check below
        // refuses it.
        offsets_[i] = static_cast<std::uint32_t>(std::min<std::uint64_t>(pc, 0xFFFFFFFFu));
        pc += sizeAt(i, static_cast<std::uint32_t>(pc));
      }
      offsets_[items_.size()] = static_cast<std::uint32_t>(std::min<std::uint64_t>(pc, 0xFFFFFFFFu));
      if (pc > kMaxCode) {
        return "the code would grow to " + std::to_string(pc) + " bytes, past 65,535";
      }
      length_ = static_cast<std::uint32_t>(pc);
      bool changed = false;
      // Distances are measured from the branch's own offset in this round's layout. Widening one
      // branch can shift others out of reach, hence another round.
      for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& item = items_[i];
        if (item.isLabel || widened_[i] || detail::operandsOf(item.opcode) != Operands::Branch2) continue;
        const std::int64_t delta = std::int64_t{offsetOf(item.label)} - offsets_[i];
        if (!fitsShort(delta)) {
          widened_[i] = true;
          changed = true;
        }
      }
      if (!changed) return {};
    }
  }

  // Precondition: `l` is bound. run() checks this for every branch target before layout.
  std::uint32_t offsetOf(Label l) const { return offsets_[labelItem_[l.id]]; }

  // Emits each instruction in the form sizeAt counted, with branch and switch offsets relative to
  // the instruction's own start in offsets_.
  void writeCode(std::vector<std::uint8_t>& out) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto& item = items_[i];
      if (item.isLabel) continue;
      const std::uint32_t pc = offsets_[i];
      const std::uint8_t op = item.opcode;
      switch (detail::operandsOf(op)) {
        case Operands::None: put8(out, op); break;
        case Operands::Local:
          if (wideLocal(item)) {
            put8(out, opcode::kWide);
            put8(out, op);
            put16(out, static_cast<std::uint16_t>(item.operand));
          } else {
            put8(out, op);
            put8(out, static_cast<std::uint8_t>(item.operand));
          }
          break;
        case Operands::Iinc:
          if (wideLocal(item)) {
            put8(out, opcode::kWide);
            put8(out, op);
            put16(out, static_cast<std::uint16_t>(item.operand));
            put16(out, static_cast<std::uint16_t>(item.extra));
          } else {
            put8(out, op);
            put8(out, static_cast<std::uint8_t>(item.operand));
            put8(out, static_cast<std::uint8_t>(item.extra));
          }
          break;
        case Operands::Byte:
        case Operands::NewArray:
          put8(out, op);
          put8(out, static_cast<std::uint8_t>(item.operand));
          break;
        case Operands::Pool1:
          // An ldc whose pool index no longer fits a byte is written as ldc_w, matching the 3
          // bytes sizeAt counted for it.
          if (item.operand > 255) {
            put8(out, opcode::kLdcW);
            put16(out, static_cast<std::uint16_t>(item.operand));
          } else {
            put8(out, op);
            put8(out, static_cast<std::uint8_t>(item.operand));
          }
          break;
        case Operands::Short:
        case Operands::Pool2:
          put8(out, op);
          put16(out, static_cast<std::uint16_t>(item.operand));
          break;
        // After the index, invokeinterface stores `extra` and a zero byte; invokedynamic stores
        // two zero bytes.
        case Operands::Interface:
          put8(out, op);
          put16(out, static_cast<std::uint16_t>(item.operand));
          put8(out, static_cast<std::uint8_t>(item.extra));
          put8(out, 0);
          break;
        case Operands::Dynamic:
          put8(out, op);
          put16(out, static_cast<std::uint16_t>(item.operand));
          put16(out, 0);
          break;
        case Operands::MultiArray:
          put8(out, op);
          put16(out, static_cast<std::uint16_t>(item.operand));
          put8(out, static_cast<std::uint8_t>(item.extra));
          break;
        case Operands::Branch2: {
          const auto target = static_cast<std::int64_t>(offsetOf(item.label));
          // Only reached when layOut found that the distance fits, so the 16-bit narrowing keeps
          // its value.
          if (!widened_[i]) {
            put8(out, op);
            put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(target - pc)));
          } else if (op == opcode::kGoto) {
            put8(out, opcode::kGotoW);
            put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(target - pc)));
          } else {
            put8(out, detail::invertedCondition(op));  // over the goto_w that follows
            put16(out, 8);
            put8(out, opcode::kGotoW);
            put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(target - (pc + 3))));
          }
          break;
        }
        case Operands::Branch4:
          put8(out, op);
          put32(out, static_cast<std::uint32_t>(static_cast<std::int32_t>(std::int64_t{offsetOf(item.label)} - pc)));
          break;
        case Operands::Table:
        case Operands::Lookup: {
          const auto& table = code_.switches_[item.switchIndex];
          put8(out, op);
          // Same padding as in sizeAt. The pad count is computed from the instruction's start, not
          // from the bytes already written.
          for (std::uint32_t p = 0; p < 3 - (pc % 4); ++p) put8(out, 0);
          const auto rel = [&](Label l) {
            return static_cast<std::uint32_t>(static_cast<std::int32_t>(std::int64_t{offsetOf(l)} - pc));
          };
          put32(out, rel(table.defaultTarget));
          if (op == opcode::kTableswitch) {
            put32(out, static_cast<std::uint32_t>(table.low));
            // The high value is derived from low and the case count, so a table with 3 targets and
            // low 10 writes high 12.
            put32(out, static_cast<std::uint32_t>(table.low + static_cast<std::int32_t>(table.targets.size()) - 1));
            for (const Label l : table.targets) put32(out, rel(l));
          } else {
            put32(out, static_cast<std::uint32_t>(table.targets.size()));
            for (std::size_t k = 0; k < table.targets.size(); ++k) {
              put32(out, static_cast<std::uint32_t>(table.keys[k]));
              put32(out, rel(table.targets[k]));
            }
          }
          break;
        }
        default: put8(out, op); break;
      }
    }
  }

  // ---- frames ----

  // The instruction a label stands before (items_.size() at the end).
  std::size_t instructionAt(std::size_t item) const {
    while (item < items_.size() && items_[item].isLabel) ++item;
    return item;
  }

  // Places every original frame at the instruction its label now precedes. It then computes frames
  // where the new code needs them, and finally fixes order_.
  std::string frames() {
    for (std::size_t f = 0; f < code_.frames_.size(); ++f) {
      const auto at = instructionAt(labelItem_[code_.frames_[f].at.id]);
      if (at >= items_.size()) continue;  // the code it described was removed
      // Two original frames can land on one instruction after code between them was removed. This
      // is accepted only when they agree.
      if (auto it = frameAt_.find(at); it != frameAt_.end()) {
        const auto& other = code_.frames_[static_cast<std::size_t>(it->second.original)];
        if (other.locals != code_.frames_[f].locals || other.stack != code_.frames_[f].stack) {
          return "two different stack map frames would stand at one instruction";
        }
        continue;
      }
      Slot slot;
      slot.original = static_cast<std::int32_t>(f);
      slot.locals = &code_.frames_[f].locals;
      slot.stack = &code_.frames_[f].stack;
      frameAt_.emplace(at, std::move(slot));
    }
    // Where the new code needs a frame: targets of inserted branches, code
    // after an inserted jump, return or throw, and the fall-through of a
    // widened conditional.
    std::vector<std::size_t> wanted;
    // Frames are only wanted for class-file major version 50 and above; older versions get none
    // computed.
    for (std::size_t i = 0; i < items_.size() && code_.major_ >= 50; ++i) {
      const auto& item = items_[i];
      if (item.isLabel) continue;
      const bool inserted = item.origin == Instruction::kInserted;
      if (inserted && (detail::isBranch(item.opcode) || detail::isSwitch(item.opcode))) {
        anyTarget(item, [&](Label l) {
          wanted.push_back(instructionAt(labelItem_[l.id]));
          return false;
        });
      }
      // Code after an inserted run-ending instruction can only be reached by a jump, so it needs a
      // frame. The same holds after a widened conditional, whose fall-through now follows a
      // goto_w.
      if ((inserted && detail::endsRun(item.opcode)) || (widened_[i] && detail::isConditional(item.opcode))) {
        const auto next = instructionAt(i + 1);
        if (next < items_.size()) wanted.push_back(next);
      }
    }
    // Ascending item order lets a frame computed earlier serve as the starting point of
    // stateBefore for later ones. Duplicates are dropped so each position is computed once.
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    for (const auto at : wanted) {
      if (at >= items_.size()) continue;
      if (auto problem = computeFrame(at); !problem.empty()) return problem;
    }
    // std::map iterates in key order, so order_ runs in ascending item index and therefore
    // ascending offset, as frame deltas require.
    for (auto& [at, slot] : frameAt_) order_.push_back(at);
    return {};
  }

  // The states that reach instruction `at`, merged.
  std::string computeFrame(std::size_t at) {
    // firstLabel walks back over the labels bound directly before `at`. Any branch to one of them
    // reaches `at`.
    std::size_t firstLabel = at;
    while (firstLabel > 0 && items_[firstLabel - 1].isLabel) --firstLabel;
    std::vector<std::uint32_t> labels;
    for (std::size_t k = firstLabel; k < at; ++k) {
      if (items_[k].label.valid()) labels.push_back(items_[k].label.id);
    }
    const auto targets = [&](const Instruction& item) {
      if (item.isLabel || !(detail::isBranch(item.opcode) || detail::isSwitch(item.opcode))) return false;
      return anyTarget(item, [&](Label l) { return std::find(labels.begin(), labels.end(), l.id) != labels.end(); });
    };
    for (const auto& h : code_.handlers_) {
      // Handler entry states involve the exception type, which this code does not simulate. A new
      // frame is refused there unless one already exists.
      if (std::find(labels.begin(), labels.end(), h.handler.id) != labels.end() && !frameAt_.count(at)) {
        return "new code would need a frame at an exception handler";
      }
    }
    // With an existing frame, that frame is fixed. Every new source must fit it instead of
    // widening it.
    const bool known = frameAt_.count(at) != 0;
    std::optional<TypeState> merged;
    if (known) {
      merged.emplace();
      TypeSimulator::toWords(*frameAt_[at].locals, merged->locals);
      TypeSimulator::toWords(*frameAt_[at].stack, merged->stack);
    }
    // Sources before `at` first: their states do not depend on this frame.
    std::vector<std::size_t> later;
    // The item just before the labels, whose fall-through reaches `at` unless it ends a run;
    // kNoItem when `at` starts the method.
    const std::size_t previous = [&] {
      std::size_t p = firstLabel;
      while (p > 0 && items_[p - 1].isLabel) --p;
      return p == 0 ? kNoItem : p - 1;
    }();
    // Paths of the original code into a frame it had were verified already.
    const auto isNew = [&](std::size_t i) { return !known || items_[i].origin == Instruction::kInserted; };
    // Checks the fall-through from the previous instruction. That path is skipped when the
    // previous instruction ends its run, so control never falls from it into `at`.
    if (previous != kNoItem && !items_[previous].isLabel && !detail::endsRun(items_[previous].opcode) &&
        isNew(previous)) {
      TypeState s;
      if (auto problem = stateAfter(previous, s); !problem.empty()) return problem;
      if (auto problem = merge(merged, s, known); !problem.empty()) return problem;
    }
    // A branch at or after `at` may reach it through code whose state depends on this very frame.
    // Such branches are only checked once the frame is stored.
    for (std::size_t i = 0; i < items_.size(); ++i) {
      if (!targets(items_[i]) || !isNew(i)) continue;
      if (i >= at) {
        later.push_back(i);
        continue;
      }
      TypeState s;
      if (auto problem = branchState(i, s); !problem.empty()) return problem;
      if (auto problem = merge(merged, s, known); !problem.empty()) return problem;
    }
    // Refuses when no fall-through and no branch reaches `at`, so no state exists to build a frame
    // from.
    if (!merged) return "new code leaves an instruction that no path reaches";
    // The frame is stored before the later sources are checked, so their stateBefore walks can
    // start from it.
    if (!known) store(at, *merged);
    // Later sources are merged with fixed set to true. The frame is already stored, so they must
    // fit it rather than change it.
    for (const auto i : later) {
      TypeState s;
      if (auto problem = branchState(i, s); !problem.empty()) return problem;
      if (auto problem = merge(merged, s, true); !problem.empty()) return problem;
    }
    return {};
  }

  // Turns a merged state into a computed frame. original = -1 tells writeFrames to choose the
  // frame's form itself.
  void store(std::size_t at, const TypeState& state) {
    // A computed frame holds its own types; the map's node does not move.
    Slot& slot = frameAt_[at];
    slot.original = -1;
    slot.ownLocals = TypeSimulator::toEntries(state.locals, true);
    slot.ownStack = TypeSimulator::toEntries(state.stack, false);
    slot.locals = &slot.ownLocals;
    slot.stack = &slot.ownStack;
  }

  // Merges `s` into `merged`. When the frame is fixed already, `s` must fit it.
  std::string merge(std::optional<TypeState>& merged, const TypeState& s, bool fixed) {
    // An object made by inserted code but not yet initialised has no original new-offset to
    // record, so no frame may hold it.
    for (const auto* list : {&s.locals, &s.stack}) {
      for (const auto& t : *list) {
        if (t.kind == VT::Uninitialized && t.value == VT::kInsertedNew) {
          return "a new frame would hold an object the inserted code made but did not initialise";
        }
      }
    }
    if (!merged) {
      merged = s;
      return {};
    }
    // Paths that meet must carry the same number of stack words. A stack entry is never dropped to
    // make them agree.
    if (merged->stack.size() != s.stack.size()) {
      return "paths meet with " + std::to_string(merged->stack.size()) + " and " + std::to_string(s.stack.size()) +
             " stack words";
    }
    for (std::size_t k = 0; k < s.stack.size(); ++k) {
      VT& m = merged->stack[k];
      if (auto problem = mergeOne(m, s.stack[k], fixed, false); !problem.empty()) return problem;
    }
    const std::size_t n = std::max(merged->locals.size(), s.locals.size());
    // Against a fixed frame, only the frame's own locals are compared. Extra locals on the
    // incoming path are ignored, and missing ones count as a default VerificationType.
    if (fixed) {
      for (std::size_t k = 0; k < merged->locals.size(); ++k) {
        const VT in = k < s.locals.size() ? s.locals[k] : VT{};
        if (auto problem = mergeOne(merged->locals[k], in, true, true); !problem.empty()) return problem;
      }
      return {};
    }
    // Otherwise the frame grows to the longer list of locals. Slots where the paths disagree are
    // turned into the default type by mergeOne.
    merged->locals.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
      const VT in = k < s.locals.size() ? s.locals[k] : VT{};
      if (auto problem = mergeOne(merged->locals[k], in, false, true); !problem.empty()) return problem;
    }
    return {};
  }

  // Merges one slot. Null is absorbed into a reference type. Two different class types are
  // refused, because finding their common type needs the class hierarchy. A disagreeing local is
  // forgotten unless the frame is fixed. A disagreeing stack slot of any other kind is refused.
  std::string mergeOne(VT& into, const VT& in, bool fixed, bool local) {
    if (into == in) return {};
    const bool refInto = into.kind == VT::Object || into.kind == VT::Null;
    const bool refIn = in.kind == VT::Object || in.kind == VT::Null;
    if (refInto && refIn && (into.kind == VT::Null || in.kind == VT::Null)) {
      // In a fixed frame the type already recorded stays; an incoming null just has to fit it.
      if (into.kind == VT::Null && !fixed) into = in;
      return {};  // null fits every reference
    }
    if (refInto && refIn) {
      return "paths meet with " + describe(into, names_) + " and " + describe(in, names_) +
             (local ? " in a local" : " on the stack") + ", which needs the class hierarchy";
    }
    // A local the frame already gives up on accepts any incoming type.
    if (local && into.kind == VT::Top) return {};
    if (local && !fixed) {
      into = VT{};
      return {};
    }
    return "paths meet with " + describe(into, names_) + " and " + describe(in, names_) +
           (local ? " in a local" : " on the stack");
  }

  // The state carried along a branch edge: the state before the branch, minus the operands the
  // branch pops.
  std::string branchState(std::size_t i, TypeState& s) {
    if (auto problem = stateBefore(i, s); !problem.empty()) return problem;
    const std::uint8_t op = items_[i].opcode;
    // Opcodes 0x9f through 0xa6 pop two words, goto and goto_w pop none, and every other branch or
    // switch pops one.
    const std::size_t words = (op >= 0x9f && op <= 0xa6) ? 2 : (op == opcode::kGoto || op == opcode::kGotoW) ? 0 : 1;
    if (s.stack.size() < words) return "the stack runs empty at a branch";
    s.stack.resize(s.stack.size() - words);
    return {};
  }

  // The state after item `i`, which is what falls through into the next instruction.
  std::string stateAfter(std::size_t i, TypeState& s) {
    if (auto problem = stateBefore(i, s); !problem.empty()) return problem;
    return sim_.step(items_[i], s);
  }

  // The state before instruction `i`: the nearest frame before it, then the
  // instructions between, none of which may end a run.
  std::string stateBefore(std::size_t i, TypeState& s) {
    // Walks back to the nearest frame, or to the method's start with its initial locals and an
    // empty stack. It then simulates forward to `i`.
    std::size_t j = i;
    for (;;) {
      if (auto it = frameAt_.find(j); it != frameAt_.end()) {
        TypeSimulator::toWords(*it->second.locals, s.locals);
        TypeSimulator::toWords(*it->second.stack, s.stack);
        break;
      }
      std::size_t p = j;
      while (p > 0 && items_[p - 1].isLabel) --p;
      if (p == 0) {
        TypeSimulator::toWords(code_.initialLocals_(), s.locals);
        s.stack.clear();
        break;
      }
      --p;
      // A run-ending instruction stops the backward walk. The code after it is reached only by
      // jumps, so its state cannot be rebuilt from the code before it.
      if (detail::endsRun(items_[p].opcode)) return "code after a jump has no stack map frame";
      j = p;
    }
    // Labels in the stretch are skipped and only instructions go through the simulator.
    for (std::size_t k = j; k < i; ++k) {
      if (items_[k].isLabel) continue;
      if (auto problem = sim_.step(items_[k], s); !problem.empty()) return problem;
    }
    return {};
  }

  // ---- writing frames ----

  // A frame: an original one's types stay where they were read.
  struct Slot {
    // Index into code_.frames_ of the frame this slot came from, or -1 for a computed frame.
    std::int32_t original = -1;
    const std::vector<VT>* locals = nullptr;
    const std::vector<VT>* stack = nullptr;
    std::vector<VT> ownLocals, ownStack;  // of a computed frame
  };

  // Writes one verification_type_info: the kind byte, then the class index or new-offset where the
  // kind needs one.
  void verificationType(std::vector<std::uint8_t>& out, const VT& t) {
    put8(out, t.kind);
    if (t.kind == VT::Object) {
      // A type with no recorded class index gets a class entry added to the pool under its name.
      put16(out, t.value != 0 ? t.value : pool_.addClass(names_[t.name]));
    } else if (t.kind == VT::Uninitialized) {
      // An uninitialized type records the original offset of its new. That offset is mapped
      // through newOffset_ to where the new now stands.
      put16(out, static_cast<std::uint16_t>(newOffset_[t.value]));
    }
  }

  // Writes each frame in order_ as a delta from the previous frame, with locals compared against
  // the previous frame's. The first frame is compared against the method's initial locals.
  void writeFrames(std::vector<std::uint8_t>& out) {
    put16(out, static_cast<std::uint16_t>(order_.size()));
    const std::vector<VT>* previous = &code_.initialLocals_();
    std::int32_t previousOriginal = -1;
    std::int64_t previousOffset = -1;
    for (const auto at : order_) {
      const Slot& slot = frameAt_[at];
      // previousOffset starts at -1, so the first frame's delta is its offset. Example: frames at
      // 10 and 25 give deltas 10 and 25 - 10 - 1 = 14.
      const auto delta = static_cast<std::uint32_t>(std::int64_t{offsets_[at]} - previousOffset - 1);
      previousOffset = offsets_[at];
      std::uint8_t form = 0;
      // An original frame keeps its form only when it follows the same frame it followed when
      // read, since its form was relative to that predecessor.
      if (slot.original >= 0 && code_.frames_[static_cast<std::size_t>(slot.original)].prior == previousOriginal) {
        form = code_.frames_[static_cast<std::size_t>(slot.original)].form;
      } else {
        form = chooseForm(*previous, slot);
      }
      writeFrame(out, form, delta, *previous, slot);
      previous = slot.locals;
      // -2 marks a computed predecessor. It differs from the -1 used before the first frame, which
      // the original first frame's prior is compared against.
      previousOriginal = slot.original >= 0 ? slot.original : -2;
    }
  }

  // Picks the most compact form: 0 for the same locals with an empty stack, 64 for the same locals
  // with one stack item, 252..254 to append locals, 248..250 to chop them, and 255 for everything
  // else.
  static std::uint8_t chooseForm(const std::vector<VT>& previous, const Slot& slot) {
    const auto& locals = *slot.locals;
    const auto& stack = *slot.stack;
    const bool sameLocals = previous == locals;
    if (sameLocals && stack.empty()) return 0;
    if (sameLocals && stack.size() == 1) return 64;
    if (stack.empty() && locals.size() > previous.size() && locals.size() - previous.size() <= 3 &&
        std::equal(previous.begin(), previous.end(), locals.begin())) {
      // Example: two previous locals grown to four with the same first two and an empty stack give
      // 251 + 2 = 253.
      return static_cast<std::uint8_t>(251 + locals.size() - previous.size());
    }
    if (stack.empty() && locals.size() < previous.size() && previous.size() - locals.size() <= 3 &&
        std::equal(locals.begin(), locals.end(), previous.begin())) {
      // Example: four previous locals cut to three with the same prefix give 251 - 1 = 250.
      return static_cast<std::uint8_t>(251 - (previous.size() - locals.size()));
    }
    return 255;
  }

  // Writes a frame in the family `form` belongs to. A delta that no longer fits 0..63 moves a
  // same-kind form to its extended variant.
  void writeFrame(std::vector<std::uint8_t>& out, std::uint8_t form, std::uint32_t delta,
                  const std::vector<VT>& previous, const Slot& slot) {
    const auto& locals = *slot.locals;
    const auto& stack = *slot.stack;
    if (form <= 63 || form == 251) {
      // An extended form read from the class stays extended even when the new delta is small, as
      // the condition shows.
      if (delta <= 63 && form != 251) {
        put8(out, static_cast<std::uint8_t>(delta));
      } else {
        put8(out, 251);
        put16(out, static_cast<std::uint16_t>(delta));
      }
    } else if (form <= 127 || form == 247) {
      if (delta <= 63 && form != 247) {
        put8(out, static_cast<std::uint8_t>(64 + delta));
      } else {
        put8(out, 247);
        put16(out, static_cast<std::uint16_t>(delta));
      }
      verificationType(out, stack[0]);
    } else if (form >= 248 && form <= 250) {
      put8(out, form);
      put16(out, static_cast<std::uint16_t>(delta));
    } else if (form >= 252 && form <= 254) {
      put8(out, form);
      put16(out, static_cast<std::uint16_t>(delta));
      // Append writes only the locals past the previous frame's count.
      for (std::size_t k = previous.size(); k < locals.size(); ++k) verificationType(out, locals[k]);
    } else {
      put8(out, 255);
      put16(out, static_cast<std::uint16_t>(delta));
      put16(out, static_cast<std::uint16_t>(locals.size()));
      for (const auto& t : locals) verificationType(out, t);
      put16(out, static_cast<std::uint16_t>(stack.size()));
      for (const auto& t : stack) verificationType(out, t);
    }
  }

  // ---- tables that name instructions by offset ----

  // newOffset_[original offset]: where that instruction (or what replaced it) is now.
  void originMap() {
    // Sized for one past the original code length, so that an exclusive end offset can be mapped
    // too.
    newOffset_.assign(std::size_t{code_.codeLength_} + 1, kNone32);
    for (std::size_t i = 0; i < items_.size(); ++i) {
      const auto& item = items_[i];
      // A label that binds no valid id marks removed code. Its offset serves as the new place for
      // the removed instruction's origin, so tables that named it land on what follows.
      const bool tombstone = item.isLabel && !item.label.valid();
      if ((!item.isLabel || tombstone) && item.origin != Instruction::kInserted && item.origin <= code_.codeLength_ &&
          newOffset_[item.origin] == kNone32) {
        newOffset_[item.origin] = offsets_[i];
      }
    }
    // The original end of code maps to the new end, for exclusive range ends.
    newOffset_[code_.codeLength_] = length_;
  }

  // Moves the offsets of one attribute's body, in place.
  std::string relocate(const MethodCode::RawAttribute& raw, std::uint8_t* data, std::size_t size) {
    // Every format error raised through the cursor is thrown as ClassFileError and comes back here
    // as a message.
    try {
      Cursor in(data, 0, size, cls_.name());
      const auto moveAt = [&](std::size_t at, bool end) {
        const std::uint16_t old = load16(data + at);
        // A single offset must name an instruction. The code length is accepted only when `end` is
        // set.
        if (old > code_.codeLength_ || newOffset_[old] == kNone32 || (!end && old == code_.codeLength_)) {
          in.failAt(at, "offset " + std::to_string(old) + " is no instruction");
        }
        store16(data + at, static_cast<std::uint16_t>(newOffset_[old]));
      };
      const auto moveRange = [&](std::size_t at) {
        const std::uint16_t start = load16(data + at);
        // A range end is computed in 32 bits, so start + length cannot wrap before it is checked
        // against the code length.
        const std::uint32_t end = std::uint32_t{start} + load16(data + at + 2);
        if (start > code_.codeLength_ || end > code_.codeLength_ || newOffset_[start] == kNone32 ||
            newOffset_[end] == kNone32) {
          in.failAt(at, "range " + std::to_string(start) + ".." + std::to_string(end) + " is not one of instructions");
        }
        store16(data + at, static_cast<std::uint16_t>(newOffset_[start]));
        store16(data + at + 2, static_cast<std::uint16_t>(newOffset_[end] - newOffset_[start]));
      };
      // Kind 2 is parsed as a line number table, kind 3 as a local variable table, and any other
      // kind as code type annotations.
      if (raw.kind == 2) {
        const std::uint16_t count = in.u2("line_number_table_length");
        in.need(std::size_t{count} * 4, "line number table");
        for (std::uint16_t i = 0; i < count; ++i) {
          moveAt(in.pos(), false);
          in.skip(4, "line number entry");
        }
      } else if (raw.kind == 3) {
        const std::uint16_t count = in.u2("local variable table length");
        in.need(std::size_t{count} * 10, "local variable table");
        for (std::uint16_t i = 0; i < count; ++i) {
          moveRange(in.pos());
          in.skip(10, "local variable entry");
        }
      } else {
        detail::walkCodeTypeAnnotations(
            in, "a type annotation", [&](std::size_t at) { moveAt(at, false); }, moveRange);
      }
      // Bytes left after the parsed content are refused rather than copied through unmoved.
      if (in.pos() != size) in.fail("attribute has bytes beyond its content");
    } catch (const ClassFileError& e) {
      return e.what();
    }
    return {};
  }

  // Marks original offsets that no kept instruction starts at.
  static constexpr std::uint32_t kNone32 = 0xFFFFFFFFu;

  const MethodCode& code_;
  const std::vector<Instruction>& items_;
  ClassFile& cls_;
  ConstantPool& pool_;
  std::vector<std::string>& names_;
  TypeSimulator sim_;
  // Indexed by label id; holds the binding item index or kNoItem.
  std::vector<std::size_t> labelItem_;
  // One flag per item, set when a 16-bit branch is written in its wide form.
  std::vector<bool> widened_;
  // Offset of each item, plus the code length in the extra last entry.
  std::vector<std::uint32_t> offsets_;
  std::uint32_t length_ = 0;
  // Frame by item index. It is a map so that Slot nodes, and the pointers into their own vectors,
  // stay put.
  std::map<std::size_t, Slot> frameAt_;
  // Item indices that carry a frame, in ascending order; filled by frames().
  std::vector<std::size_t> order_;
  // New offset for each original offset; filled by originMap().
  std::vector<std::uint32_t> newOffset_;
};

// Turns a refusal message or a thrown format error into a refused result that carries the method's
// label.
EditResult MethodCode::encode(ClassFile& cls, std::vector<std::uint8_t>& info) const {
  try {
    CodeEncoder encoder(*this, cls);
    auto problem = encoder.run(info);
    if (!problem.empty()) return EditResult::refused(label_() + ": " + problem);
  } catch (const ClassFileError& e) {
    return EditResult::refused(label_() + ": " + e.what());
  }
  return EditResult::applied(1);
}

// Rebuilds the method's member bytes. Every attribute other than Code is copied byte for byte, and
// each Code attribute is re-encoded in its place.
EditResult MethodCode::commit(ClassFile& cls) const {
  try {
    // The member's other attributes are copied as they are; the Code
    // attribute is encoded in their midst.
    const Member& member = cls.methods()[methodIndex_];
    const auto bytes = cls.memberBytes(member);
    Cursor in(bytes.data(), 6, bytes.size(), cls.name());
    // Built in a buffer reused from method to method; the member keeps a copy
    // of its exact size.
    auto& out = t_memberBuffer;
    out.reserve(bytes.size() + bytes.size() / 4 + 64);
    // The six bytes before attributes_count are copied as they are; the cursor was started past
    // them.
    out.assign(bytes.begin(), bytes.begin() + 6);
    const std::uint16_t attributes = in.u2("attributes_count");
    put16(out, attributes);
    for (std::uint16_t a = 0; a < attributes; ++a) {
      const std::size_t at = in.pos();
      const std::uint16_t nameIndex = in.u2("attribute_name_index");
      const std::uint32_t length = in.u4("attribute_length");
      in.skip(length, "attribute");
      // Attributes are told apart by the UTF-8 bytes of their name, so a Code attribute anywhere
      // in the list is re-encoded.
      if (cls.constantPool().utf8Bytes(nameIndex) != "Code") {
        out.insert(out.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at),
                   bytes.begin() + static_cast<std::ptrdiff_t>(in.pos()));
        continue;
      }
      put16(out, nameIndex);
      const std::size_t lengthAt = out.size();
      put32(out, 0);
      if (auto result = encode(cls, out); !result) return result;
      detail::store32(out.data() + lengthAt, static_cast<std::uint32_t>(out.size() - lengthAt - 4));
    }
    // Replaces the method with a copy sized to exactly the bytes written, so the reused buffer
    // keeps its capacity.
    cls.replaceMember(true, methodIndex_, std::vector<std::uint8_t>(out.begin(), out.end()));
  } catch (const ClassFileError& e) {
    return EditResult::refused(label_() + ": " + e.what());
  }
  return EditResult::applied(1);
}

}  // namespace mg::classfile
