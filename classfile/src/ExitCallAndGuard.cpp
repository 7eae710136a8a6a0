/*
 * Inserts a static call before each return of a method, or a guard at its entry that reads a
 * static boolean and, when it is false, returns at once with void or a zero value. Each public
 * edit first tries CodeSplice, which writes fixed bytes and moves offsets without decoding the
 * method. When the index is out of range, the return type is empty or unknown, the method is a
 * constructor (guard only) or prepare() fails, it falls back to the decoding editor:
 * MethodCode::decode, an inserted CodeSequence, then commit. Both paths add the needed constants
 * to the pool before writing code.
 */
#include <marrowgate/classfile/Code.hpp>
#include <marrowgate/classfile/ExitCallAndGuard.hpp>

#include "Bytes.hpp"
#include "CodeSplice.hpp"
#include "DecodedEdits.hpp"

#include <array>
#include <string>

namespace mg::classfile {

namespace {
// The text after ')', e.g. (I[J)Ljava/lang/String; gives Ljava/lang/String;.
std::string_view returnType(const ClassFile& cls, std::size_t methodIndex) {
  const auto descriptor = cls.memberDescriptor(cls.methods()[methodIndex]);
  return descriptor.substr(descriptor.find(')') + 1);
}

// The exit method takes the returned value and returns it, so it stays on the stack for the
// return; any reference goes as Object, and int, boolean, byte, char and short all share (I)I.
const char* exitDescriptor(char returned) {
  switch (returned) {
    case 'V': return "()V";
    case 'J': return "(J)J";
    case 'F': return "(F)F";
    case 'D': return "(D)D";
    case 'L':
    case '[': return "(Ljava/lang/Object;)Ljava/lang/Object;";
    default: return "(I)I";
  }
}

std::uint8_t zeroOf(char returned) {
  switch (returned) {
    case 'J': return opcode::kLconst0;
    case 'F': return opcode::kFconst0;
    case 'D': return opcode::kDconst0;
    case 'L':
    case '[': return opcode::kAconstNull;
    default: return opcode::kIconst0;
  }
}

std::uint8_t returnOf(char returned) {
  switch (returned) {
    case 'V': return opcode::kReturn;
    case 'J': return opcode::kLreturn;
    case 'F': return opcode::kFreturn;
    case 'D': return opcode::kDreturn;
    case 'L':
    case '[': return opcode::kAreturn;
    default: return opcode::kIreturn;
  }
}
}  // namespace

// The common case needs no decoding: the call (and cast) goes before each
// return as bytes, and nothing but offsets moves.
EditResult insertExitCall(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view name) {
  if (methodIndex >= cls.methods().size()) return detail::decodedExitCall(cls, methodIndex, owner, name);
  const auto ret = returnType(cls, methodIndex);
  // invokestatic is 3 bytes; a reference return adds a 3-byte checkcast back to the declared type.
  const bool cast = !ret.empty() && (ret[0] == 'L' || ret[0] == '[');
  detail::CodeSplice splice(cls, methodIndex, detail::CodeSplice::Place::Returns, cast ? 6 : 3);
  if (ret.empty() || !splice.prepare()) return detail::decodedExitCall(cls, methodIndex, owner, name);
  std::array<std::uint8_t, 6> insert{};
  try {
    auto& pool = cls.constantPool();
    const std::uint16_t call = pool.addRef(Tag::Methodref, owner, name, exitDescriptor(ret[0]));
    insert[0] = opcode::kInvokestatic;
    detail::store16(insert.data() + 1, call);
    if (cast) {
      insert[3] = opcode::kCheckcast;
      detail::store16(insert.data() + 4, pool.addClass(ret[0] == 'L' ? ret.substr(1, ret.size() - 2) : ret));
    }
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
  // A method with no return gets no code and reports no change.
  if (splice.places() == 0) return EditResult::applied(0);
  splice.write(std::span<const std::uint8_t>(insert.data(), cast ? 6 : 3), 0);
  return EditResult::applied(1);
}

// At the entry of a method other than a constructor the guard is bytes too;
// the frame at the original first instruction is the method's entry state.
EditResult insertEntryGuard(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view field) {
  if (methodIndex >= cls.methods().size() || cls.memberName(cls.methods()[methodIndex]) == "<init>") {
    return detail::decodedEntryGuard(cls, methodIndex, owner, field);
  }
  const auto ret = returnType(cls, methodIndex);
  // getstatic (3) + ifeq (3) + return (1) is 7 bytes; a non-void method pushes a zero first,
  // making 8.
  const std::uint32_t length = !ret.empty() && ret[0] == 'V' ? 7 : 8;
  detail::CodeSplice splice(cls, methodIndex, detail::CodeSplice::Place::Entry, length);
  // A return type the guard's return does not match is the editor's to refuse.
  const bool known = !ret.empty() && std::string_view("VJFDL[IZBCS").find(ret[0]) != std::string_view::npos;
  if (!known || !splice.prepare()) return detail::decodedEntryGuard(cls, methodIndex, owner, field);
  std::array<std::uint8_t, 8> guard{};
  try {
    guard[0] = opcode::kGetstatic;
    detail::store16(guard.data() + 1, cls.constantPool().addRef(Tag::Fieldref, owner, field, "Z"));
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
  guard[3] = opcode::kIfeq;
  // ifeq sits at byte 3 and its offset counts from there, so length - 3 lands on the first byte
  // after the guard: for void, 3 + 4 = 7, the original first instruction.
  detail::store16(guard.data() + 4, static_cast<std::uint16_t>(length - 3));
  if (ret[0] == 'V') {
    guard[6] = opcode::kReturn;
  } else {
    guard[6] = zeroOf(ret[0]);
    guard[7] = returnOf(ret[0]);
  }
  const bool wide = ret[0] == 'J' || ret[0] == 'D';
  splice.write(std::span<const std::uint8_t>(guard.data(), length), wide ? 2 : 1);
  return EditResult::applied(1);
}

EditResult detail::decodedExitCall(ClassFile& cls, std::size_t methodIndex, std::string_view owner,
                                   std::string_view name) {
  auto decoded = MethodCode::decode(cls, methodIndex);
  if (!decoded) return EditResult::refused(decoded.error);
  MethodCode& code = *decoded.code;
  try {
    auto& pool = cls.constantPool();
    const auto ret = returnType(cls, methodIndex);
    const char* descriptor = "(I)I";
    // Same descriptors as exitDescriptor, chosen inline.
    switch (ret[0]) {
      case 'V': descriptor = "()V"; break;
      case 'J': descriptor = "(J)J"; break;
      case 'F': descriptor = "(F)F"; break;
      case 'D': descriptor = "(D)D"; break;
      case 'L':
      case '[': descriptor = "(Ljava/lang/Object;)Ljava/lang/Object;"; break;
      default: break;
    }
    CodeSequence call;
    call.constant(opcode::kInvokestatic, pool.addRef(Tag::Methodref, owner, name, descriptor));
    if (ret[0] == 'L') call.constant(opcode::kCheckcast, pool.addClass(ret.substr(1, ret.size() - 2)));
    if (ret[0] == '[') call.constant(opcode::kCheckcast, pool.addClass(ret));
    const auto inserted = code.insertBeforeReturns(call);
    if (!inserted) return inserted;
    if (inserted.changed() == 0) return EditResult::applied(0);
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
  return code.commit(cls);
}

EditResult detail::decodedEntryGuard(ClassFile& cls, std::size_t methodIndex, std::string_view owner,
                                     std::string_view field) {
  auto decoded = MethodCode::decode(cls, methodIndex);
  if (!decoded) return EditResult::refused(decoded.error);
  MethodCode& code = *decoded.code;
  try {
    // java/lang/Object has no super(): its receiver is initialised at entry.
    const bool constructor = cls.memberName(cls.methods()[methodIndex]) == "<init>" && cls.superClassIndex() != 0;
    std::vector<std::size_t> calls;
    if (constructor) {
      if (auto found = code.initializerCalls(calls); !found) return found;
      // Exactly one initializer call is needed for there to be one place for the guard; none or
      // several are refused.
      if (calls.size() != 1) {
        return EditResult::refused(
            std::string(cls.name()) + "." + std::string(cls.memberName(cls.methods()[methodIndex])) +
            std::string(cls.memberDescriptor(cls.methods()[methodIndex])) + ": " +
            (calls.empty()
                 ? "no super() or this() call was found"
                 : std::to_string(calls.size()) + " super() or this() call sites: the guard's place is not one"));
      }
    }
    // The body starts where the guard ends: a branch target with its frame.
    const Label body = code.newLabel();
    CodeSequence guard;
    guard.constant(opcode::kGetstatic, cls.constantPool().addRef(Tag::Fieldref, owner, field, "Z"))
        .branch(opcode::kIfeq, body);
    switch (returnType(cls, methodIndex)[0]) {
      case 'V': guard.op(opcode::kReturn); break;
      case 'J': guard.op(opcode::kLconst0).op(opcode::kLreturn); break;
      case 'F': guard.op(opcode::kFconst0).op(opcode::kFreturn); break;
      case 'D': guard.op(opcode::kDconst0).op(opcode::kDreturn); break;
      case 'L':
      case '[': guard.op(opcode::kAconstNull).op(opcode::kAreturn); break;
      default: guard.op(opcode::kIconst0).op(opcode::kIreturn); break;
    }
    guard.bind(body);
    // A constructor's guard goes right after its initializer call; any other method's goes at
    // offset 0.
    const auto inserted = constructor ? code.insertAfter(calls[0], guard) : code.insertAtEntry(guard);
    if (!inserted) return inserted;
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
  return code.commit(cls);
}

}  // namespace mg::classfile
