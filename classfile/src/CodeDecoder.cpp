// Reads a Code attribute into instructions and labels. Every offset something
// refers to (a branch, a switch case, the exception table, a stack map frame)
// becomes a label standing right before its instruction; the tables that only
// describe instructions (lines, local variables, type annotations) stay bytes
// and are moved by the encoder.

#include <marrowgate/classfile/Code.hpp>

#include "Bytes.hpp"
#include "Descriptors.hpp"
#include "Opcodes.hpp"

#include <algorithm>
#include <cstring>

namespace mg::classfile {

using detail::Cursor;
using detail::load16;
using detail::load32;
using detail::Operands;

namespace {
// Compares by length and then byte by byte, so a pool string is matched against a C literal
// without building a std::string.
bool is(std::string_view name, const char* literal) {
  return name.size() == std::strlen(literal) && std::memcmp(name.data(), literal, name.size()) == 0;
}
}  // namespace

// Searches linearly and appends only on a miss, so each name is stored once. Entries are only ever
// appended, so an index keeps naming the same string. It is const yet grows classNames_, and is
// called both from decoding and from initialLocals_.
std::uint32_t MethodCode::intern_(std::string_view className) const {
  for (std::uint32_t i = 0; i < classNames_.size(); ++i) {
    if (classNames_[i] == className) return i;
  }
  classNames_.emplace_back(className);
  return static_cast<std::uint32_t>(classNames_.size() - 1);
}

// Builds once the locals the method starts with, which the first stack map frame's changes apply
// to; later calls return the cached vector.
const std::vector<VerificationType>& MethodCode::initialLocals_() const {
  if (entryLocalsMade_) return entryLocals_;
  entryLocalsMade_ = true;
  auto& locals = entryLocals_;
  // Only instance methods have a receiver in local 0. A constructor's receiver is still
  // uninitialized unless the class is java/lang/Object itself.
  if ((access_ & access::kStatic) == 0) {
    if (constructor_ && classNames_[thisName_] != "java/lang/Object") {
      locals.push_back({VerificationType::UninitializedThis, 0, 0});
    } else {
      locals.push_back({VerificationType::Object, 0, thisName_});
    }
  }
  // Each parameter yields one entry, long and double included, so chop counts in stackMap count
  // entries, not slots. Boolean, byte, char, short and int all fall to Integer.
  detail::forEachParameter(descriptor_, [&](std::string_view type) {
    switch (type[0]) {
      case 'J': locals.push_back({VerificationType::Long, 0, 0}); break;
      case 'D': locals.push_back({VerificationType::Double, 0, 0}); break;
      case 'F': locals.push_back({VerificationType::Float, 0, 0}); break;
      // An object descriptor loses its L and its semicolon, so Ljava/lang/String; becomes
      // java/lang/String, while an array keeps its whole descriptor, e.g. [I.
      case 'L': locals.push_back({VerificationType::Object, 0, intern_(type.substr(1, type.size() - 2))}); break;
      case '[': locals.push_back({VerificationType::Object, 0, intern_(type)}); break;
      default: locals.push_back({VerificationType::Integer, 0, 0}); break;
    }
  });
  return locals;
}

// Decodes one method into the MethodCode it was given; the start, label and target tables it fills
// belong to that one run.
class CodeDecoder {
 public:
  CodeDecoder(const ClassFile& cls, MethodCode& code) : cls_(cls), code_(code), pool_(cls.constantPool()) {}

  // Empty when read, else the reason.
  std::string run(std::size_t methodIndex) {
    // Positions handed to the cursors start at 0 for a replaced member and at the member's start
    // in the file otherwise.
    const Member& member = cls_.methods()[methodIndex];
    const auto bytes = cls_.memberBytes(member);
    const std::size_t base = member.replacement >= 0 ? 0 : member.start;
    // Reading starts at 6, past the access, name and descriptor indexes of the method entry, at
    // its attributes count.
    Cursor in(bytes.data(), 6, bytes.size(), cls_.name(), base);
    const std::uint16_t attributes = in.u2("attributes_count");
    // The first attribute named Code is decoded and ends the scan; any other attribute is skipped
    // by its length.
    for (std::uint16_t a = 0; a < attributes; ++a) {
      const std::uint16_t nameIndex = in.u2("attribute_name_index");
      const std::uint32_t length = in.u4("attribute_length");
      in.need(length, "attribute");
      if (is(pool_.utf8Bytes(nameIndex), "Code")) {
        Cursor body(bytes.data(), in.pos(), in.pos() + length, cls_.name(), base);
        return code(body, bytes.data());
      }
      in.skip(length, "attribute");
    }
    return "method has no code";
  }

 private:
  std::string code(Cursor& in, const std::uint8_t* data) {
    code_.maxStack_ = in.u2("max_stack");
    // readMaxStack_ keeps max_stack as read; splice_ adds an inserted sequence's peak to it, while
    // maxStack_ grows with edits.
    code_.readMaxStack_ = code_.maxStack_;
    code_.maxLocals_ = in.u2("max_locals");
    const std::uint32_t length = in.u4("code_length");
    in.need(length, "code");
    code_.codeLength_ = length;
    const std::uint8_t* bytes = data + in.pos();
    in.skip(length, "code");
    // Both tables have one slot past the last byte, and that slot counts as a start, so an
    // exception range or a label may end exactly at the code's end.
    labelAt_.assign(std::size_t{length} + 1, Label::kNone);
    isStart_.assign(std::size_t{length} + 1, false);
    isStart_[length] = true;
    // Instructions are read first because the exception table, the frames and their uninitialized
    // offsets are all checked against the starts found here.
    if (auto problem = instructions(bytes, length); !problem.empty()) return problem;

    const std::uint16_t handlers = in.u2("exception_table_length");
    code_.handlers_.reserve(handlers);
    for (std::uint16_t h = 0; h < handlers; ++h) {
      Handler entry;
      const std::uint16_t start = in.u2("start_pc"), end = in.u2("end_pc"), handler = in.u2("handler_pc");
      entry.catchType = in.u2("catch_type");
      // Every offset must be an instruction start or the code's end, and a range must hold at
      // least one byte; catch_type is kept as the raw pool index.
      if (!refer(start, entry.start) || !refer(end, entry.end) || !refer(handler, entry.handler) || start >= end) {
        return "exception handler " + std::to_string(h) + " names offsets " + std::to_string(start) + ".." +
               std::to_string(end) + " -> " + std::to_string(handler) + ", which are no instructions";
      }
      code_.handlers_.push_back(entry);
    }
    // StackMapTable becomes frames and keeps no bytes; line, local-variable and type-annotation
    // tables keep their bytes, tagged 2, 3 and 4. Any other attribute refuses the whole method,
    // since it may hold offsets that would not be moved.
    const std::uint16_t count = in.u2("Code attributes_count");
    for (std::uint16_t a = 0; a < count; ++a) {
      const std::uint16_t nameIndex = in.u2("attribute_name_index");
      const std::uint32_t size = in.u4("attribute_length");
      in.need(size, "attribute");
      const std::string_view name = pool_.utf8Bytes(nameIndex);
      const std::uint8_t* body = data + in.pos();
      std::uint8_t kind = 0;
      if (is(name, "StackMapTable")) {
        if (code_.hadStackMap_) return "its Code holds two StackMapTable attributes";
        code_.hadStackMap_ = true;
        Cursor frames(data, in.pos(), in.pos() + size, cls_.name());
        if (auto problem = stackMap(frames); !problem.empty()) return problem;
        kind = 1;
      } else if (is(name, "LineNumberTable")) {
        kind = 2;
      } else if (is(name, "LocalVariableTable") || is(name, "LocalVariableTypeTable")) {
        kind = 3;
      } else if (is(name, "RuntimeVisibleTypeAnnotations") || is(name, "RuntimeInvisibleTypeAnnotations")) {
        kind = 4;
      } else {
        return "its Code holds a " + std::string(name) +
               " attribute, which the toolkit does not know (it may hold code offsets)";
      }
      MethodCode::RawAttribute raw;
      raw.nameIndex = nameIndex;
      raw.kind = kind;
      if (kind != 1) raw.body.assign(body, body + size);
      code_.attributes_.push_back(std::move(raw));
      in.skip(size, "attribute");
    }
    // Offset 0 always gets a label, so after layOut the items open with the method's entry label.
    refer(0, code_.start_);
    layOut(bytes, length);
    return {};
  }

  // First pass: instruction starts, operands and branch targets.
  std::string instructions(const std::uint8_t* bytes, std::uint32_t length) {
    auto& items = code_.items_;
    items.reserve(length / 2 + 8);
    std::uint32_t pc = 0;
    while (pc < length) {
      // Starts are marked as they are met, so a branch into the middle of an instruction fails
      // refer later.
      isStart_[pc] = true;
      Instruction insn;
      insn.origin = pc;
      std::uint8_t op = bytes[pc];
      insn.opcode = op;
      // need(n) holds when n bytes from pc fit inside the code.
      const auto need = [&](std::uint32_t n) { return std::size_t{pc} + n <= length; };
      const auto truncated = [&] { return "instruction at " + std::to_string(pc) + " runs past the code's end"; };
      std::uint32_t size = 1;
      switch (detail::operandsOf(op)) {
        case Operands::Invalid: return "opcode " + std::to_string(op) + " at " + std::to_string(pc) + " is not valid";
        case Operands::None: break;
        case Operands::Local:
        case Operands::NewArray:
        case Operands::Pool1:
          if (!need(2)) return truncated();
          insn.operand = bytes[pc + 1];
          size = 2;
          break;
        case Operands::Byte:
          if (!need(2)) return truncated();
          // bipush's operand and an iinc increment are sign-extended, while local and pool indexes
          // stay unsigned.
          insn.operand = static_cast<std::int8_t>(bytes[pc + 1]);
          size = 2;
          break;
        case Operands::Short:
          if (!need(3)) return truncated();
          insn.operand = static_cast<std::int16_t>(load16(bytes + pc + 1));
          size = 3;
          break;
        case Operands::Pool2:
          if (!need(3)) return truncated();
          insn.operand = load16(bytes + pc + 1);
          size = 3;
          break;
        case Operands::Iinc:
          if (!need(3)) return truncated();
          insn.operand = bytes[pc + 1];
          insn.extra = static_cast<std::int8_t>(bytes[pc + 2]);
          size = 3;
          break;
        case Operands::Interface:
        case Operands::Dynamic:
          // invokeinterface and invokedynamic take five bytes; the byte at pc + 3 goes to extra
          // and the last byte is not kept.
          if (!need(5)) return truncated();
          insn.operand = load16(bytes + pc + 1);
          insn.extra = bytes[pc + 3];
          size = 5;
          break;
        case Operands::MultiArray:
          if (!need(4)) return truncated();
          insn.operand = load16(bytes + pc + 1);
          insn.extra = bytes[pc + 3];
          size = 4;
          break;
        case Operands::Branch2:
        case Operands::Branch4: {
          if (op == opcode::kJsr || op == opcode::kJsrW)
            return "the code holds jsr (a subroutine), which is not edited";
          const bool wide = op == opcode::kGotoW;
          if (!need(wide ? 5 : 3)) return truncated();
          // The delta counts from the branch's own opcode: a goto at 10 with bytes FF FB (-5) goes
          // to 5. The target is stored with the index this instruction gets and resolved after the
          // loop, since a forward target's start is not known yet.
          const auto delta = wide ? static_cast<std::int32_t>(load32(bytes + pc + 1))
                                  : static_cast<std::int32_t>(static_cast<std::int16_t>(load16(bytes + pc + 1)));
          targets_.push_back({static_cast<std::uint32_t>(items.size()), std::int64_t{pc} + delta});
          size = wide ? 5 : 3;
          break;
        }
        case Operands::Table:
        case Operands::Lookup: {
          // Switch operands start at the next multiple of 4 after the opcode: at pc 5 the pad is 2
          // and the default offset is read at 8.
          const std::uint32_t pad = 3 - (pc % 4);
          std::uint32_t at = pc + 1 + pad;
          // The default, low and high (12 bytes), or the default and pair count (8), must fit
          // before the case count is trusted.
          if (!need(1 + pad + (op == opcode::kTableswitch ? 12 : 8))) return truncated();
          SwitchTable table;
          const std::int64_t defaultTarget = std::int64_t{pc} + static_cast<std::int32_t>(load32(bytes + at));
          std::uint32_t n = 0;
          if (op == opcode::kTableswitch) {
            table.low = static_cast<std::int32_t>(load32(bytes + at + 4));
            const auto high = static_cast<std::int32_t>(load32(bytes + at + 8));
            if (high < table.low) return "tableswitch at " + std::to_string(pc) + " has high below low";
            const std::int64_t span = std::int64_t{high} - table.low + 1;
            // A span larger than the whole code cannot fit, since each case takes 4 bytes.
            if (span > length) return truncated();
            n = static_cast<std::uint32_t>(span);
            at += 12;
            if (!need(1 + pad + 12 + n * 4)) return truncated();
          } else {
            const auto pairs = static_cast<std::int32_t>(load32(bytes + at + 4));
            if (pairs < 0 || std::int64_t{pairs} * 8 > length) return truncated();
            n = static_cast<std::uint32_t>(pairs);
            at += 8;
            if (!need(1 + pad + 8 + n * 8)) return truncated();
          }
          const auto index = static_cast<std::uint32_t>(code_.switches_.size());
          // Each table adds its default target first and then one per case in order; the second
          // loop below relies on this to tell defaults from cases.
          switchTargets_.push_back({index, defaultTarget, pc});
          for (std::uint32_t k = 0; k < n; ++k) {
            if (op == opcode::kLookupswitch) {
              table.keys.push_back(static_cast<std::int32_t>(load32(bytes + at)));
              at += 4;
            }
            switchTargets_.push_back({index, std::int64_t{pc} + static_cast<std::int32_t>(load32(bytes + at)), pc});
            at += 4;
          }
          table.targets.resize(n);
          code_.switches_.push_back(std::move(table));
          insn.switchIndex = index;
          // The size counts the opcode, the padding and every table entry.
          size = at - pc;
          break;
        }
        case Operands::Wide: {
          if (!need(4)) return truncated();
          // The item takes the opcode that wide modifies, with a 16-bit index and the wide flag
          // set.
          op = bytes[pc + 1];
          insn.opcode = op;
          insn.wide = true;
          insn.operand = load16(bytes + pc + 2);
          // Wide iinc is six bytes with a signed 16-bit increment; wide loads and stores are four;
          // wide ret and any other opcode are refused.
          if (op == opcode::kIinc) {
            if (!need(6)) return truncated();
            insn.extra = static_cast<std::int16_t>(load16(bytes + pc + 4));
            size = 6;
          } else if (detail::operandsOf(op) == Operands::Local && op != opcode::kRet) {
            size = 4;
          } else {
            return "wide at " + std::to_string(pc) + " modifies opcode " + std::to_string(op) + ", which it cannot";
          }
          break;
        }
      }
      // Plain ret arrives here as a Local-operand opcode.
      if (op == opcode::kRet) return "the code holds ret (a subroutine), which is not edited";
      if (!need(size)) return truncated();
      items.push_back(insn);
      pc += size;
    }
    // Resolved only now that every start is known; a target that is negative, beyond the end or
    // inside an instruction is refused.
    for (const auto& t : targets_) {
      if (!refer(t.offset, items[t.item].label)) {
        return "branch at " + std::to_string(items[t.item].origin) + " goes to " + std::to_string(t.offset) +
               ", which is no instruction";
      }
    }
    std::uint32_t k = 0;
    for (const auto& t : switchTargets_) {
      auto& table = code_.switches_[t.table];
      Label label;
      if (!refer(t.offset, label)) {
        return "switch at " + std::to_string(t.pc) + " goes to " + std::to_string(t.offset) +
               ", which is no instruction";
      }
      // A change of table marks its default entry, and next_ then counts case slots: a
      // lookupswitch with two pairs fills defaultTarget, targets[0] and targets[1] in that order.
      if (k == 0 || switchTargets_[k - 1].table != t.table) {
        table.defaultTarget = label;
        next_ = 0;
      } else {
        table.targets[next_++] = label;
      }
      ++k;
    }
    return {};
  }

  std::string stackMap(Cursor& in) {
    const std::uint16_t count = in.u2("number_of_entries");
    code_.frames_.reserve(count);
    // Frames describe locals as changes to the previous frame's, so a working copy starts from the
    // entry locals and is carried from frame to frame.
    std::vector<VerificationType> locals = code_.initialLocals_();
    // Starting at -1 lets one rule place every frame: the first lands at its delta, each later one
    // at delta + 1 past the previous, so deltas 3 then 0 give offsets 3 and 4.
    std::int64_t offset = -1;
    for (std::uint16_t i = 0; i < count; ++i) {
      MethodCode::Frame frame;
      const std::uint8_t type = in.u1("frame_type");
      frame.form = type;
      // prior is the index of the frame before, -1 for the first.
      frame.prior = static_cast<std::int32_t>(i) - 1;
      std::uint32_t delta = 0;
      // Tags 0-63 keep the previous locals with an empty stack, the tag being the delta; 64-127
      // add one stack item.
      if (type <= 63) {
        delta = type;
      } else if (type <= 127) {
        delta = type - 64u;
        frame.stack.push_back(verificationType(in));
      } else if (type <= 246) {
        return "StackMapTable frame type " + std::to_string(type) + " is reserved";
      } else if (type == 247) {
        delta = in.u2("offset_delta");
        frame.stack.push_back(verificationType(in));
      } else if (type <= 250) {
        delta = in.u2("offset_delta");
        // Tags 248-250 drop 3, 2 or 1 trailing locals; 252-254 append 1 to 3; 255 replaces locals
        // and stack outright.
        const unsigned chop = 251u - type;
        if (chop > locals.size()) return "a StackMapTable frame chops more locals than there are";
        locals.resize(locals.size() - chop);
      } else if (type == 251) {
        delta = in.u2("offset_delta");
      } else if (type <= 254) {
        delta = in.u2("offset_delta");
        for (unsigned k = 0; k < type - 251u; ++k) locals.push_back(verificationType(in));
      } else {
        delta = in.u2("offset_delta");
        locals.clear();
        const std::uint16_t n = in.u2("number_of_locals");
        for (std::uint16_t k = 0; k < n; ++k) locals.push_back(verificationType(in));
        const std::uint16_t s = in.u2("number_of_stack_items");
        for (std::uint16_t k = 0; k < s; ++k) frame.stack.push_back(verificationType(in));
      }
      // verificationType records problems in problem_ instead of returning them, so they are
      // checked once the whole frame is read.
      if (!problem_.empty()) return problem_;
      offset += std::int64_t{delta} + 1;
      frame.locals = locals;
      // refer accepts the code's end, but a frame must stand on an instruction, so that offset is
      // refused here.
      if (!refer(offset, frame.at) || offset >= code_.codeLength_) {
        return "a StackMapTable frame stands at offset " + std::to_string(offset) + ", which is no instruction";
      }
      code_.frames_.push_back(std::move(frame));
    }
    if (in.pos() != in.end()) return "StackMapTable has bytes beyond its frames";
    return {};
  }

  VerificationType verificationType(Cursor& in) {
    VerificationType t;
    t.kind = in.u1("verification type");
    // Object carries a pool index resolved to an interned class name; Uninitialized carries the
    // offset of the instruction that made the object, which must be a start; lower tags carry
    // nothing.
    if (t.kind == VerificationType::Object) {
      t.value = in.u2("Object cpool_index");
      t.name = code_.intern_(pool_.className(t.value));
    } else if (t.kind == VerificationType::Uninitialized) {
      t.value = in.u2("Uninitialized offset");
      if (t.value >= code_.codeLength_ || !isStart_[t.value]) {
        problem_ = "a StackMapTable frame names an uninitialized object made at " + std::to_string(t.value) +
                   ", which is no instruction";
      }
    } else if (t.kind > VerificationType::Uninitialized) {
      problem_ = "verification type tag " + std::to_string(t.kind) + " is not 0..8";
    }
    return t;
  }

  bool refer(std::int64_t offset, Label& label) {
    // Each referenced start gets one id, made the first time its offset is named, so all
    // references to it share the label; a failed call leaves the label untouched.
    if (offset < 0 || offset > code_.codeLength_ || !isStart_[static_cast<std::size_t>(offset)]) return false;
    auto& id = labelAt_[static_cast<std::size_t>(offset)];
    if (id == Label::kNone) id = code_.labelCount_++;
    label.id = id;
    return true;
  }

  // Second pass: a label item before every instruction something refers to.
  void layOut(const std::uint8_t*, std::uint32_t length) {
    // Items still carry their original offsets, so each referenced instruction gets its label item
    // right before it.
    std::size_t labels = 0;
    for (const auto id : labelAt_) labels += id != Label::kNone;
    if (labels == 0) return;
    std::vector<Instruction> out;
    out.reserve(code_.items_.size() + labels);
    for (const auto& insn : code_.items_) {
      if (labelAt_[insn.origin] != Label::kNone) out.push_back(labelItem(labelAt_[insn.origin], insn.origin));
      out.push_back(insn);
    }
    // A label at the code's end goes after the last instruction, where an exception range may
    // close.
    if (labelAt_[length] != Label::kNone) out.push_back(labelItem(labelAt_[length], length));
    code_.items_ = std::move(out);
  }

  static Instruction labelItem(std::uint32_t id, std::uint32_t origin) {
    Instruction item;
    item.isLabel = true;
    item.label.id = id;
    // A label item keeps in origin the offset it stands for.
    item.origin = origin;
    return item;
  }

  struct Target {
    // The branch's index in items_ before layOut adds labels, which is when targets are resolved.
    std::uint32_t item;
    std::int64_t offset;
  };
  struct SwitchTarget {
    // Index into switches_; pc is the switch's own offset, kept for messages.
    std::uint32_t table;
    std::int64_t offset;
    std::uint32_t pc;
  };

  const ClassFile& cls_;
  MethodCode& code_;
  const ConstantPool& pool_;
  std::vector<std::uint32_t> labelAt_;
  std::vector<bool> isStart_;
  std::vector<Target> targets_;
  std::vector<SwitchTarget> switchTargets_;
  // Next case slot of the table whose targets are being filled.
  std::uint32_t next_ = 0;
  // Set by verificationType on a bad tag or offset; stackMap returns it after each frame.
  std::string problem_;
};

DecodeResult MethodCode::decode(const ClassFile& cls, std::size_t methodIndex) {
  DecodeResult result;
  // An index past the method list is refused before anything is read.
  if (methodIndex >= cls.methods().size()) {
    result.error = std::string(cls.name()) + ": no method number " + std::to_string(methodIndex);
    return result;
  }
  const Member& member = cls.methods()[methodIndex];
  // Named only in a refusal: decode runs for every method of a class.
  const auto refuse = [&](const std::string& problem) {
    std::string label;
    // When the name or descriptor cannot be read, the refusal goes without the prefix.
    try {
      label = std::string(cls.name()) + "." + std::string(cls.memberName(member)) +
              std::string(cls.memberDescriptor(member)) + ": ";
    } catch (const ClassFileError&) {
    }
    result.error = label + problem;
  };
  try {
    if (member.access & access::kAbstract) {
      refuse("abstract method has no code");
      return result;
    }
    if (member.access & access::kNative) {
      refuse("native method has no code");
      return result;
    }
    MethodCode code;
    // These fields are set before decoding because initialLocals_ reads the access flags, the
    // constructor flag, the descriptor and this class's name while the stack map is decoded.
    code.methodIndex_ = methodIndex;
    code.major_ = cls.majorVersion();
    code.access_ = member.access;
    code.constructor_ = cls.memberName(member) == "<init>";
    code.descriptor_ = cls.memberDescriptor(member);
    code.thisName_ = code.intern_(cls.name());
    code.class_ = &cls;
    code.pool_ = &cls.constantPool();
    // An empty result from forEachParameter is taken as a malformed descriptor, refused before any
    // parameter string is indexed.
    if (detail::forEachParameter(code.descriptor_, [](std::string_view) {}).empty()) {
      refuse("malformed method descriptor");
      return result;
    }
    CodeDecoder decoder(cls, code);
    auto problem = decoder.run(methodIndex);
    if (!problem.empty()) {
      refuse(problem);
      return result;
    }
    result.code.emplace(std::move(code));
  } catch (const ClassFileError& e) {
    // Any ClassFileError raised while reading becomes a refusal carrying the method's name.
    refuse(e.what());
  }
  return result;
}

std::string MethodCode::label_() const {
  // Falls back to the class name alone when the member's name cannot be read.
  try {
    const Member& member = class_->methods()[methodIndex_];
    return std::string(class_->name()) + "." + std::string(class_->memberName(member)) + descriptor_;
  } catch (const ClassFileError&) {
    return std::string(class_->name());
  }
}

std::optional<std::size_t> MethodCode::find(std::uint32_t offset) const {
  // Label items are skipped, and inserted items carry kInserted rather than an offset, so only
  // instructions read from the class match.
  for (std::size_t i = 0; i < items_.size(); ++i) {
    if (!items_[i].isLabel && items_[i].origin == offset) return i;
  }
  return std::nullopt;
}

}  // namespace mg::classfile
