#include <marrowgate/classfile/Code.hpp>
#include <marrowgate/classfile/ExitCallAndGuard.hpp>

#include <string>

namespace mg::classfile {

namespace {
std::string_view returnType(const ClassFile& cls, std::size_t methodIndex) {
  const auto descriptor = cls.memberDescriptor(cls.methods()[methodIndex]);
  return descriptor.substr(descriptor.find(')') + 1);
}
}  // namespace

EditResult insertExitCall(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view name) {
  auto decoded = MethodCode::decode(cls, methodIndex);
  if (!decoded) return EditResult::refused(decoded.error);
  MethodCode& code = *decoded.code;
  try {
    auto& pool = cls.constantPool();
    const auto ret = returnType(cls, methodIndex);
    const char* descriptor = "(I)I";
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

EditResult insertEntryGuard(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view field) {
  auto decoded = MethodCode::decode(cls, methodIndex);
  if (!decoded) return EditResult::refused(decoded.error);
  MethodCode& code = *decoded.code;
  try {
    // java/lang/Object has no super(): its receiver is initialised at entry.
    const bool constructor = cls.memberName(cls.methods()[methodIndex]) == "<init>" && cls.superClassIndex() != 0;
    std::vector<std::size_t> calls;
    if (constructor) {
      if (auto found = code.initializerCalls(calls); !found) return found;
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
    const auto inserted = constructor ? code.insertAfter(calls[0], guard) : code.insertAtEntry(guard);
    if (!inserted) return inserted;
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
  return code.commit(cls);
}

}  // namespace mg::classfile
