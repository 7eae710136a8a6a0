#pragma once
// A method's code as a list of instructions and labels, for edits that change
// its length: insert code anywhere, add branches, replace or remove one
// instruction. Encoding moves every code offset the method holds (branches,
// switches, exception table, line and local-variable tables, type
// annotations, stack map frames), widens branches that no longer reach and
// adds the stack map frames the new branches need, computed from the
// method's own frames without loading any class.

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/Edits.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile {

// Opcodes an inserted sequence commonly needs; any other is its number.
namespace opcode {
inline constexpr std::uint8_t kNop = 0x00, kAconstNull = 0x01, kIconst0 = 0x03, kLconst0 = 0x09, kFconst0 = 0x0b,
                              kDconst0 = 0x0e, kBipush = 0x10, kSipush = 0x11, kLdc = 0x12, kLdcW = 0x13, kLdc2W = 0x14,
                              kIload = 0x15, kLload = 0x16, kFload = 0x17, kDload = 0x18, kAload = 0x19, kIstore = 0x36,
                              kLstore = 0x37, kFstore = 0x38, kDstore = 0x39, kAstore = 0x3a, kPop = 0x57, kPop2 = 0x58,
                              kDup = 0x59, kDup2 = 0x5c, kSwap = 0x5f, kIadd = 0x60, kIinc = 0x84, kIfeq = 0x99,
                              kIfne = 0x9a, kGoto = 0xa7, kJsr = 0xa8, kRet = 0xa9, kTableswitch = 0xaa,
                              kLookupswitch = 0xab, kIreturn = 0xac, kLreturn = 0xad, kFreturn = 0xae, kDreturn = 0xaf,
                              kAreturn = 0xb0, kReturn = 0xb1, kGetstatic = 0xb2, kPutstatic = 0xb3, kGetfield = 0xb4,
                              kPutfield = 0xb5, kInvokevirtual = 0xb6, kInvokespecial = 0xb7, kInvokestatic = 0xb8,
                              kInvokeinterface = 0xb9, kInvokedynamic = 0xba, kNew = 0xbb, kAthrow = 0xbf,
                              kCheckcast = 0xc0, kWide = 0xc4, kIfnull = 0xc6, kIfnonnull = 0xc7, kGotoW = 0xc8,
                              kJsrW = 0xc9;
}  // namespace opcode

// A position in the code. Labels of the original code stand right before the
// instruction at their offset; a sequence binds its own.
struct Label {
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
  std::uint32_t id = kNone;
  bool valid() const noexcept { return id != kNone; }
  friend bool operator==(Label, Label) = default;
};

// One instruction, or the place of a label (isLabel, `label` set).
struct Instruction {
  static constexpr std::uint32_t kInserted = 0xFFFFFFFFu;

  std::uint8_t opcode = 0;
  bool isLabel = false;
  bool wide = false;         // read with the wide prefix (kept when written)
  std::int32_t operand = 0;  // local index, constant pool index, immediate, newarray type
  std::int32_t extra = 0;    // iinc increment, invokeinterface count, multianewarray dimensions
  Label label;               // branch target, or the label this item places
  std::uint32_t switchIndex = 0;
  std::uint32_t origin = kInserted;  // offset in the original code

  bool isInstruction() const noexcept { return !isLabel; }
};

struct SwitchTable {
  Label defaultTarget;
  std::int32_t low = 0;            // tableswitch: keys low..low+targets-1
  std::vector<std::int32_t> keys;  // lookupswitch: one per target, ascending
  std::vector<Label> targets;
};

struct Handler {
  Label start, end, handler;
  std::uint16_t catchType = 0;
};

// A verification type as the StackMapTable holds it: long and double are one
// entry. An object type names its class by `name` (an index into the code's
// class names) and keeps the Class index it was read with (`value`, 0 when
// none); an uninitialized one holds the offset of its `new` in `value`
// (kInsertedNew for a `new` the edits inserted).
struct VerificationType {
  enum Kind : std::uint8_t { Top, Integer, Float, Double, Long, Null, UninitializedThis, Object, Uninitialized };
  static constexpr std::uint16_t kInsertedNew = 0xFFFF;
  std::uint8_t kind = Top;
  std::uint16_t value = 0;
  std::uint32_t name = 0;
  bool operator==(const VerificationType& o) const noexcept {
    return kind == o.kind && (kind == Object ? name == o.name : kind == Uninitialized ? value == o.value : true);
  }
};

// A run of instructions to insert. Labels come from the method's code, so a
// sequence can branch to the original code's start or to its own labels.
class CodeSequence {
 public:
  CodeSequence& op(std::uint8_t opcode);
  CodeSequence& local(std::uint8_t opcode, std::uint16_t index);         // xload, xstore
  CodeSequence& constant(std::uint8_t opcode, std::uint16_t poolIndex);  // ldc, fields, calls, new, checkcast...
  CodeSequence& push(std::int32_t value);                                // iconst, bipush or sipush
  CodeSequence& branch(std::uint8_t opcode, Label target);
  CodeSequence& bind(Label label);
  CodeSequence& add(const Instruction& instruction);
  std::span<const Instruction> instructions() const noexcept { return items_; }
  bool empty() const noexcept { return items_.empty(); }

 private:
  std::vector<Instruction> items_;
};

class MethodCode;

struct DecodeResult;

// Edits read the class's constant pool: the class must stay where it was
// (not moved) while its code is edited, and the code is committed to it.
class MethodCode {
 public:
  // Refused with the reason: no code, jsr/ret, an attribute inside Code the
  // toolkit does not know, malformed code.
  static DecodeResult decode(const ClassFile& cls, std::size_t methodIndex);

  // The method of the class it was decoded from.
  std::size_t methodIndex() const noexcept { return methodIndex_; }
  std::span<const Instruction> items() const noexcept { return items_; }
  std::uint16_t maxStack() const noexcept { return maxStack_; }
  std::uint16_t maxLocals() const noexcept { return maxLocals_; }
  const std::vector<SwitchTable>& switches() const noexcept { return switches_; }
  const std::vector<Handler>& handlers() const noexcept { return handlers_; }
  bool edited() const noexcept { return edited_; }

  Label newLabel() noexcept { return Label{labelCount_++}; }
  // The original code's first instruction (after anything inserted at entry).
  Label originalStart() const noexcept { return start_; }
  // Index in items() of the first instruction that was at `offset`.
  std::optional<std::size_t> find(std::uint32_t offset) const;
  // In a constructor, the items of the super(...) or this(...) calls: the
  // invokespecial <init> that initialise the receiver, found by following
  // the types through the code (statements may come before the call).
  // Refused where the types cannot be followed.
  EditResult initializerCalls(std::vector<std::size_t>& calls) const;

  // Edits. "Before" an instruction: branches, switch cases and handlers that
  // reached it reach the inserted code. "After": they stay at its successor.
  // Inserted code must leave the operand stack as deep as it found it on the
  // paths that fall through.
  EditResult insertBefore(std::size_t item, const CodeSequence& code);
  EditResult insertAfter(std::size_t item, const CodeSequence& code);
  EditResult insertAtEntry(const CodeSequence& code);
  // Before every return instruction; each copy gets labels of its own.
  EditResult insertBeforeReturns(const CodeSequence& code);
  // The replacement must change the stack's depth as the instruction did.
  EditResult replace(std::size_t item, const CodeSequence& code);
  EditResult remove(std::size_t item);

  // Writes the method back into the class it was decoded from; refused when
  // the code would pass 65,535 bytes or a new frame cannot be computed.
  EditResult commit(ClassFile& cls) const;
  // The Code attribute's info (after name and length), or the refusal.
  EditResult encode(ClassFile& cls, std::vector<std::uint8_t>& info) const;

 private:
  friend class CodeDecoder;
  friend class CodeEncoder;
  MethodCode() = default;

  struct Frame {
    Label at;
    std::vector<VerificationType> locals, stack;
    std::uint8_t form = 0;    // the frame type byte it was read with
    std::int32_t prior = -1;  // the frame it was encoded against (-1: the method's initial frame)
  };
  struct RawAttribute {
    std::uint16_t nameIndex = 0;
    std::uint8_t kind = 0;
    std::vector<std::uint8_t> body;
  };

  // `where` and `item` name the place in a refusal; the text is made only then.
  EditResult insertAt_(std::size_t position, const CodeSequence& code, const char* where, std::size_t item);
  // The sequence's own check (empty when it may go in) and its peak depth.
  std::string checkInsert_(const CodeSequence& code, int& peak) const;
  // Puts a checked sequence in, growing max_stack and max_locals to cover it.
  EditResult splice_(std::size_t position, const CodeSequence& code, int peak, const char* where, std::size_t item);
  // class.method(descriptor), for refusals.
  std::string label_() const;
  std::uint32_t intern_(std::string_view className) const;
  // One type per local slot's entry (long and double once), at the entry.
  // Made once, on first use.
  const std::vector<VerificationType>& initialLocals_() const;
  std::string checkSequence_(const CodeSequence& code, int& depthChange, int& peak) const;

  std::size_t methodIndex_ = 0;
  std::uint16_t major_ = 0;
  std::uint16_t maxStack_ = 0, maxLocals_ = 0;
  std::uint16_t readMaxStack_ = 0;
  std::uint16_t access_ = 0;
  std::uint32_t codeLength_ = 0;
  std::uint32_t labelCount_ = 0;
  Label start_;
  bool edited_ = false;
  bool constructor_ = false;
  std::string descriptor_;
  std::uint32_t thisName_ = 0;
  const ClassFile* class_ = nullptr;    // decoded from
  const ConstantPool* pool_ = nullptr;  // of that class
  std::vector<Instruction> items_;
  std::vector<SwitchTable> switches_;
  std::vector<Handler> handlers_;
  std::vector<Frame> frames_;
  std::vector<std::uint32_t> frameRequests_;  // label ids that need a frame
  std::vector<RawAttribute> attributes_;
  mutable std::vector<std::string> classNames_;  // object types in frames, by id (grows while encoding)
  bool hadStackMap_ = false;
  mutable std::vector<VerificationType> entryLocals_;
  mutable bool entryLocalsMade_ = false;
};

// decode's answer: the code or the reason it cannot be edited.
struct DecodeResult {
  std::optional<MethodCode> code;
  std::string error;
  explicit operator bool() const noexcept { return code.has_value(); }
};

}  // namespace mg::classfile
