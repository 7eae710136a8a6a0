// Inserting a static call at a method's entry. The inserted code is 4 bytes
// (a multiple of 4, so tableswitch/lookupswitch padding stays valid) and has
// no branch, so the stack map needs no new frame: every absolute offset the
// method holds moves by 4, and nothing else changes.

#include <marrowgate/classfile/Edits.hpp>

#include "Bytes.hpp"
#include "CodeTypeAnnotations.hpp"

#include <algorithm>
#include <cstring>

namespace mg::classfile {

using detail::Cursor;
using detail::load16;
using detail::put16;
using detail::put32;
using detail::putBytes;
using detail::store16;

namespace {

// The length of every inserted sequence, and so the distance every absolute code offset moves: the
// length check, the exception table, the offset tables and the first stack map delta all add this
// one value.
constexpr std::uint16_t kShift = 4;

// A per-thread scratch buffer the rewritten member is built in; insertEntryCall clears it on each
// call and copies out only the used bytes, so its capacity carries over from method to method but
// is never shared between threads.
thread_local std::vector<std::uint8_t> t_memberBuffer;
constexpr std::uint8_t kNop = 0x00, kAconstNull = 0x01, kAload0 = 0x2a, kInvokestatic = 0xb8;

// Matches by length first, then by content, so a constant with a longer tail or an embedded NUL
// never equals the literal.
bool is(std::string_view name, const char* literal) {
  return name.size() == std::strlen(literal) && std::memcmp(name.data(), literal, name.size()) == 0;
}

// Moves the offsets held in one attribute of Code, in place: its bytes were
// copied to `buffer` from `start` on; the walk is bounded by their end.
class OffsetShifter {
 public:
  // Positions read through in_ count from the attribute's first byte (0 to size), so every write
  // adds start_ to reach the same byte in buffer_.
  OffsetShifter(std::vector<std::uint8_t>& buffer, std::size_t start, std::size_t size, std::string_view className,
                std::size_t base)
      : buffer_(buffer),
        start_(start),
        size_(size),
        in_(buffer.data() + start, 0, size, className, base),
        className_(className) {}

  void lineNumbers() {
    const std::uint16_t count = in_.u2("line_number_table_length");
    // Checking the whole table up front makes a truncated table fail before any start_pc is
    // changed; each 4-byte entry is start_pc then line_number, and only start_pc moves.
    in_.need(std::size_t{count} * 4, "line number table");
    for (std::uint16_t i = 0; i < count; ++i) {
      shiftU2();
      in_.skip(2, "line_number");
    }
    done("LineNumberTable");
  }

  void localVariables(const char* name) {
    const std::uint16_t count = in_.u2("local variable table length");
    // Each 10-byte entry is start_pc, length, name, descriptor and index; only the first two hold
    // offsets.
    in_.need(std::size_t{count} * 10, "local variable table");
    for (std::uint16_t i = 0; i < count; ++i) {
      shiftRange();
      in_.skip(6, "local variable name, descriptor and index");
    }
    done(name);
  }

  void typeAnnotations(const char* name) {
    // The walker reports where single offsets and where (start, length) ranges sit, and both go
    // through the same rules as the other tables.
    detail::walkCodeTypeAnnotations(
        in_, name, [&](std::size_t at) { shiftU2At(at); }, [&](std::size_t at) { shiftRangeAt(at); });
    done(name);
  }

  // Returns the new size: the first frame's delta grows by the shift, which
  // may need the frame's extended form (2 bytes more).
  std::size_t stackMap() {
    // Only the first frame's delta is absolute (later deltas count from the frame before), so only
    // it moves. Explicit u2 deltas are shifted during the walk; a delta held in the type byte is
    // rewritten after it. Uninitialized entries hold absolute offsets and move in every frame.
    const std::uint16_t count = in_.u2("number_of_entries");
    std::size_t firstAt = 0;
    std::uint8_t firstType = 0;
    for (std::uint16_t i = 0; i < count; ++i) {
      const std::size_t at = in_.pos();
      const std::uint8_t type = in_.u1("frame_type");
      if (i == 0) {
        firstAt = at;
        firstType = type;
      }
      if (type <= 63) {
      } else if (type <= 127) {
        verificationTypes(1);
      } else if (type <= 246) {
        in_.failAt(at, "StackMapTable frame type " + std::to_string(type) + " is reserved");
      } else if (type == 247) {
        addToU2(i == 0);
        verificationTypes(1);
      } else if (type <= 251) {
        addToU2(i == 0);
      } else if (type <= 254) {
        addToU2(i == 0);
        verificationTypes(type - 251u);
      } else {
        addToU2(i == 0);
        verificationTypes(in_.u2("number_of_locals"));
        verificationTypes(in_.u2("number_of_stack_items"));
      }
    }
    done("StackMapTable");
    // With no frames, or with a first frame of type 247 or above whose u2 delta was already
    // shifted, the size is unchanged.
    if (count == 0 || firstType > 127) return size_;
    // same_frame or same_locals_1_stack_item: the delta is in the type byte.
    const bool withStackItem = firstType >= 64;
    // For example, same_frame type 10 becomes 14 and fits. same_locals_1_stack_item type 124
    // (delta 60) gives 64, which is past 63, so it becomes type 247 with a u2 delta of 64, and the
    // table grows by 2.
    const unsigned delta = (withStackItem ? firstType - 64u : firstType) + kShift;
    const auto at = static_cast<std::ptrdiff_t>(start_ + firstAt);
    if (delta <= 63) {
      buffer_[static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(withStackItem ? 64 + delta : delta);
      return size_;
    }
    buffer_[static_cast<std::size_t>(at)] = withStackItem ? 247 : 251;
    const std::uint8_t extended[2] = {static_cast<std::uint8_t>(delta >> 8), static_cast<std::uint8_t>(delta)};
    // Safe to grow here: the walk and done() have finished, and this attribute is the last thing
    // appended to buffer_, so only its own tail moves.
    buffer_.insert(buffer_.begin() + at + 1, extended, extended + 2);
    return size_ + 2;
  }

 private:
  void shiftU2() {
    in_.need(2, "code offset");
    shiftU2At(in_.pos());
    in_.skip(2, "code offset");
  }
  void shiftU2At(std::size_t at) {
    std::uint8_t* p = buffer_.data() + start_ + at;
    store16(p, static_cast<std::uint16_t>(load16(p) + kShift));
  }
  // A (start_pc, length) range: one that starts at the entry keeps covering
  // it (parameters stay visible in the inserted code); the others move.
  void shiftRange() {
    in_.need(4, "start_pc and length");
    shiftRangeAt(in_.pos());
    in_.skip(4, "start_pc and length");
  }
  void shiftRangeAt(std::size_t at) {
    std::uint8_t* p = buffer_.data() + start_ + at;
    // A range starting at 0 keeps its start and grows by 4: (0, 20) becomes (0, 24), while (5, 10)
    // becomes (9, 10).
    if (load16(p) == 0) {
      store16(p + 2, static_cast<std::uint16_t>(load16(p + 2) + kShift));
    } else {
      store16(p, static_cast<std::uint16_t>(load16(p) + kShift));
    }
  }
  // Only the first frame's explicit delta is absolute; later ones are skipped unchanged.
  void addToU2(bool shift) {
    if (shift) {
      shiftU2();
    } else {
      in_.skip(2, "offset_delta");
    }
  }
  void verificationTypes(unsigned count) {
    for (unsigned i = 0; i < count; ++i) {
      const std::uint8_t tag = in_.u1("verification type");
      // Tag 7 (Object) carries a constant pool index and tag 8 (Uninitialized) an absolute offset;
      // tags 0 to 6 have no payload.
      if (tag == 7) {
        in_.skip(2, "Object cpool_index");
      } else if (tag == 8) {
        shiftU2();  // uninitialized(offset of its new instruction)
      } else if (tag > 8) {
        in_.failAt(in_.pos() - 1, "verification type tag " + std::to_string(tag) + " is not 0..8");
      }
    }
  }
  // The parsed table must end exactly at the attribute's declared length; leftover bytes are
  // reported as a failure.
  void done(std::string_view name) {
    if (in_.pos() != size_) {
      in_.fail(std::string(name) + " has " + std::to_string(size_ - in_.pos()) + " bytes beyond its content");
    }
  }

  std::vector<std::uint8_t>& buffer_;
  std::size_t start_;
  std::size_t size_;
  Cursor in_;
  std::string_view className_;
};

// The four bytes placed at offset 0, and the operand stack depth they need.
struct Insertion {
  std::uint8_t code[kShift];
  std::uint16_t stackNeeded;
};

// Appends one Code attribute's new info to `info` (the cursor at the old
// info's start, `end` its end), or sets `refusal`.
void rewriteCode(Cursor& in, std::size_t end, const std::uint8_t* data, std::size_t base, std::string_view className,
                 const ConstantPool& pool, const Insertion& insertion, std::vector<std::uint8_t>& info,
                 std::string& refusal) {
  const std::uint16_t maxStack = in.u2("max_stack");
  const std::uint16_t maxLocals = in.u2("max_locals");
  const std::uint32_t codeLength = in.u4("code_length");
  // The limit keeps code_length at most 65,535: 65,531 bytes grows to 65,535 and is accepted,
  // while 65,532 is refused.
  if (codeLength + kShift > 65535) {
    refusal = "code of " + std::to_string(codeLength) + " bytes would grow past 65,535 bytes";
    return;
  }
  // The stack is empty at entry and the call pops what it pushed, so the larger of the two depths
  // is enough.
  put16(info, std::max(maxStack, insertion.stackNeeded));
  put16(info, maxLocals);
  put32(info, codeLength + kShift);
  putBytes(info, insertion.code, kShift);
  in.need(codeLength, "code");
  putBytes(info, data + in.pos(), codeLength);
  in.skip(codeLength, "code");

  const std::uint16_t handlers = in.u2("exception_table_length");
  put16(info, handlers);
  for (std::uint16_t h = 0; h < handlers; ++h) {
    // start_pc, end_pc and handler_pc all move by 4, so a handler range that began at 0 now starts
    // after the inserted call and does not cover it.
    for (int pc = 0; pc < 3; ++pc) put16(info, static_cast<std::uint16_t>(in.u2("exception table pc") + kShift));
    put16(info, in.u2("catch_type"));
  }

  const std::uint16_t count = in.u2("Code attributes_count");
  put16(info, count);
  for (std::uint16_t a = 0; a < count; ++a) {
    const std::uint16_t nameIndex = in.u2("attribute_name_index");
    const std::uint32_t length = in.u4("attribute_length");
    in.need(length, "attribute");
    // The attribute's bytes are copied before its name is checked; on refusal insertEntryCall
    // discards the buffer.
    const std::string_view name = pool.utf8Bytes(nameIndex);
    put16(info, nameIndex);
    const std::size_t lengthAt = info.size();
    put32(info, length);
    const std::size_t start = info.size();
    putBytes(info, data + in.pos(), length);
    OffsetShifter shifter(info, start, length, className, base + in.pos());
    in.skip(length, "attribute");
    if (is(name, "LineNumberTable")) {
      shifter.lineNumbers();
    } else if (is(name, "LocalVariableTable") || is(name, "LocalVariableTypeTable")) {
      shifter.localVariables(is(name, "LocalVariableTable") ? "LocalVariableTable" : "LocalVariableTypeTable");
    } else if (is(name, "RuntimeVisibleTypeAnnotations") || is(name, "RuntimeInvisibleTypeAnnotations")) {
      shifter.typeAnnotations(is(name, "RuntimeVisibleTypeAnnotations") ? "RuntimeVisibleTypeAnnotations"
                                                                        : "RuntimeInvisibleTypeAnnotations");
    } else if (is(name, "StackMapTable")) {
      // The stack map may grow by 2 bytes, so its attribute_length is written again from the
      // shifter's result.
      detail::store32(info.data() + lengthAt, static_cast<std::uint32_t>(shifter.stackMap()));
    } else {
      refusal = "its Code holds a " + std::string(name) +
                " attribute, which the toolkit does not know (it may hold code offsets)";
      return;
    }
  }
  // The Code attribute's declared length must end exactly where its last attribute does.
  if (in.pos() != end) in.fail("Code attribute has " + std::to_string(end - in.pos()) + " bytes beyond its content");
}

}  // namespace

EditResult insertEntryCall(ClassFile& cls, std::size_t methodIndex, const EntryCall& call) {
  if (methodIndex >= cls.methods().size()) {
    return EditResult::refused(std::string(cls.name()) + ": no method number " + std::to_string(methodIndex));
  }
  const Member member = cls.methods()[methodIndex];
  // Built only for a refusal: this runs for every method of a class.
  const auto refuse = [&](const std::string& why) {
    std::string label;
    try {
      label = std::string(cls.name()) + "." + std::string(cls.memberName(member)) +
              std::string(cls.memberDescriptor(member)) + ": ";
    } catch (const ClassFileError&) {
    }
    return EditResult::refused(label + why);
  };
  const bool withReceiver = call.descriptor == "(Ljava/lang/Object;)V";
  if (!withReceiver && call.descriptor != "()V") {
    return refuse("the entry call's descriptor must be ()V or (Ljava/lang/Object;)V, not " +
                  std::string(call.descriptor));
  }
  if (member.access & access::kAbstract) return refuse("abstract method has no code");
  if (member.access & access::kNative) return refuse("native method has no code");
  const bool isStatic = (member.access & access::kStatic) != 0;
  // An interface method constant as the target of invokestatic is accepted only from class version
  // 52 on.
  if (call.ownerIsInterface && cls.majorVersion() < 52) {
    return refuse("calling a static interface method needs class version 52 or later");
  }

  try {
    // A constructor's receiver is uninitialised until super() or this() has run, so it cannot be
    // passed to the call.
    if (withReceiver && cls.memberName(member) == "<init>") {
      return refuse("the receiver of a constructor is not initialised at its entry");
    }
    auto& pool = cls.constantPool();
    const std::uint16_t target = pool.addRef(call.ownerIsInterface ? Tag::InterfaceMethodref : Tag::Methodref,
                                             call.owner, call.name, call.descriptor);
    Insertion insertion{};
    if (withReceiver) {
      // Receiver form: aload_0 pushes this, or aconst_null stands in for a static method that has
      // none; then invokestatic with the two-byte index. The no-argument form pads invokestatic
      // with a nop to keep the length at 4.
      insertion = {{isStatic ? kAconstNull : kAload0, kInvokestatic, static_cast<std::uint8_t>(target >> 8),
                    static_cast<std::uint8_t>(target)},
                   1};
    } else {
      insertion = {{kInvokestatic, static_cast<std::uint8_t>(target >> 8), static_cast<std::uint8_t>(target), kNop}, 0};
    }

    const auto bytes = cls.memberBytes(member);
    // A member that was already replaced is not at its place in the file, so offsets in errors
    // count from 0 for it.
    const std::size_t base = member.replacement >= 0 ? 0 : member.start;
    Cursor in(bytes.data(), 0, bytes.size(), cls.name(), base);
    // Built in a buffer reused from method to method; the member keeps a copy
    // of its exact size.
    auto& out = t_memberBuffer;
    out.clear();
    out.reserve(bytes.size() + 16);
    in.skip(6, "access, name and descriptor");
    putBytes(out, bytes.data(), 6);
    const std::uint16_t attributes = in.u2("attributes_count");
    put16(out, attributes);
    bool sawCode = false;
    for (std::uint16_t a = 0; a < attributes; ++a) {
      const std::size_t at = in.pos();
      const std::uint16_t nameIndex = in.u2("attribute_name_index");
      const std::uint32_t length = in.u4("attribute_length");
      in.need(length, "attribute");
      const std::size_t end = in.pos() + length;
      // Attributes other than Code are copied whole, header included.
      if (!is(pool.utf8Bytes(nameIndex), "Code")) {
        putBytes(out, bytes.data() + at, end - at);
        in.skip(length, "attribute");
        continue;
      }
      sawCode = true;
      Cursor code(bytes.data(), in.pos(), end, cls.name(), base);
      std::string refusal;
      put16(out, nameIndex);
      const std::size_t lengthAt = out.size();
      // A placeholder length, patched once rewriteCode has appended the new body.
      put32(out, 0);
      rewriteCode(code, end, bytes.data(), base, cls.name(), pool, insertion, out, refusal);
      if (!refusal.empty()) return refuse(refusal);
      detail::store32(out.data() + lengthAt, static_cast<std::uint32_t>(out.size() - lengthAt - 4));
      in.skip(length, "Code");
    }
    if (!sawCode) return refuse("method has no code");
    // The member gets a copy of exactly the bytes used, not the scratch buffer's capacity.
    cls.replaceMember(true, methodIndex, std::vector<std::uint8_t>(out.begin(), out.end()));
    return EditResult::applied(1);
  } catch (const ClassFileError& e) {
    return refuse(e.what());
  }
}

}  // namespace mg::classfile
