/*
 * Writes bytecode into a decoded method so that it calls the dispatch class's static natives.
 * layoutOf splits a method descriptor into parameters, each with its kind, local slot and index
 * within its kind. From those counts, callNativeName and callNativeDescriptor pick the native.
 * HookSequence builds the instructions and adds each constant it needs to the class's pool.
 * insertExitHook, redirectCall and insertEntryHook each build one sequence and hand it to
 * MethodCode to place before returns, in place of a call, or at entry. A ClassFileError thrown
 * while building becomes a refused EditResult naming the method.
 */
#include "transform/HookCode.hpp"

namespace mg::transform {

namespace cf = mg::classfile;
namespace op = mg::classfile::opcode;

namespace {

constexpr std::string_view kObjectClass = "java/lang/Object";
constexpr std::uint8_t kI2l = 0x85, kL2i = 0x88, kF2d = 0x8d, kD2f = 0x90, kI2b = 0x91, kI2c = 0x92, kI2s = 0x93,
                       kIand = 0x7e, kNewarray = 0xbc, kAnewarray = 0xbd, kLastore = 0x50, kDastore = 0x52,
                       kAastore = 0x53, kAconst = op::kAconstNull;
constexpr std::int32_t kLongArray = 11, kDoubleArray = 7;  // newarray's atype

// F and D travel as double, L and arrays as Object, V as void, and every other letter (Z B C S I
// J) as long.
ValueKind kindOf(char type) {
  switch (type) {
    case 'V': return ValueKind::Void;
    case 'F':
    case 'D': return ValueKind::Double;
    case 'L':
    case '[': return ValueKind::Reference;
    default: return ValueKind::Long;
  }
}

// The length of the field type at the start of `d`.
std::size_t fieldTypeLength(std::string_view d) {
  // Array dimensions are skipped first. For "[[Ljava/lang/String;I" the ';' sits at 19, so the
  // length is 20. For "[I" it is 2, and for a primitive it is 1.
  std::size_t n = 0;
  while (n < d.size() && d[n] == '[') ++n;
  if (n < d.size() && d[n] == 'L') return d.find(';', n) + 1;
  return n + 1;
}

std::uint8_t loadOf(char type) {
  switch (type) {
    case 'J': return op::kLload;
    case 'F': return op::kFload;
    case 'D': return op::kDload;
    case 'L': return op::kAload;
    default: return op::kIload;
  }
}

std::uint8_t storeOf(char type) {
  switch (type) {
    case 'J': return op::kLstore;
    case 'F': return op::kFstore;
    case 'D': return op::kDstore;
    case 'L': return op::kAstore;
    default: return op::kIstore;
  }
}

std::uint8_t returnOf(char type) {
  switch (type) {
    case 'V': return op::kReturn;
    case 'J': return op::kLreturn;
    case 'F': return op::kFreturn;
    case 'D': return op::kDreturn;
    case 'L': return op::kAreturn;
    default: return op::kIreturn;
  }
}

// The class a reference type names (an array type names itself).
std::string_view classOf(std::string_view descriptor) {
  // "Ljava/lang/String;" gives "java/lang/String"; "[I" stays "[I", the form a class constant
  // takes for an array type.
  return descriptor[0] == 'L' ? descriptor.substr(1, descriptor.size() - 2) : descriptor;
}

// Builds the sequences of one method: constants of the dispatch class are
// added to the class's pool as they are needed.
class HookSequence {
 public:
  // Holds the class's pool by reference, so the sequence must not outlive `cls`.
  explicit HookSequence(cf::ClassFile& cls) : pool_(cls.constantPool()) {}

  cf::CodeSequence& code() { return seq_; }

  void pushInt(std::int32_t value) {
    // Outside the short range the value goes into the pool and is loaded by ldc; a site of 40000,
    // for example, becomes an ldc of a pool integer.
    if (value >= -32768 && value <= 32767) {
      seq_.push(value);
    } else {
      seq_.constant(op::kLdc, pool_.addInteger(value));
    }
  }

  void dispatch(std::string_view name, std::string_view descriptor) {
    seq_.constant(op::kInvokestatic, pool_.addRef(cf::Tag::Methodref, kDispatchClass, name, descriptor));
  }

  void checkcast(std::string_view descriptor) { seq_.constant(op::kCheckcast, pool_.addClass(classOf(descriptor))); }

  // A value of this type on the stack, as it travels.
  void toWire(const Parameter& p) {
    // Int kinds other than long are widened by i2l and float by f2d; long, double and references
    // travel unchanged.
    if (p.kind == ValueKind::Long && p.type != 'J') seq_.op(kI2l);
    if (p.type == 'F') seq_.op(kF2d);
  }

  // A value as it travels, back to this type. Narrow kinds keep only the
  // bits their type holds, as a store into a field of that type would.
  void fromWire(const Parameter& p) {
    switch (p.type) {
      // Boolean keeps only the low bit after l2i, so a wire value of 3 comes back as 1.
      case 'Z': seq_.op(kL2i).push(1).op(kIand); break;
      case 'B': seq_.op(kL2i).op(kI2b); break;
      case 'C': seq_.op(kL2i).op(kI2c); break;
      case 'S': seq_.op(kL2i).op(kI2s); break;
      case 'I': seq_.op(kL2i); break;
      case 'F': seq_.op(kD2f); break;
      case 'L':
        // The wire type is already Object, so only narrower reference types need a checkcast.
        if (classOf(p.descriptor) != kObjectClass) checkcast(p.descriptor);
        break;
      default: break;
    }
  }

  // The call native's arguments after site and receiver: each parameter
  // loaded from slots[i] and converted, directly or in arrays.
  void arguments(const ParameterLayout& layout, const std::vector<std::uint16_t>& slots) {
    const auto load = [&](std::size_t i) {
      const Parameter& p = layout.parameters[i];
      seq_.local(loadOf(p.type), slots[i]);
      toWire(p);
    };
    // Direct form: all longs first, then all doubles, then all references, each group in parameter
    // order, as in c<P><Q><R>. For (ILjava/lang/String;D), that pushes the int widened to long,
    // then the double, then the String.
    if (!layout.wide()) {
      for (const ValueKind kind : {ValueKind::Long, ValueKind::Double, ValueKind::Reference}) {
        for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
          if (layout.parameters[i].kind == kind) load(i);
        }
      }
      return;
    }
    const struct {
      ValueKind kind;
      std::size_t count;
      std::uint8_t store;
    } arrays[] = {{ValueKind::Long, layout.longs, kLastore},
                  {ValueKind::Double, layout.doubles, kDastore},
                  {ValueKind::Reference, layout.references, kAastore}};
    // Wide form: all three arrays are always passed, with null for an empty kind. Each element is
    // written by dup, index, value and store, so the array is still on the stack for the call.
    // indexInKind gives the element's position.
    for (const auto& array : arrays) {
      if (array.count == 0) {
        seq_.op(kAconst);
        continue;
      }
      pushInt(static_cast<std::int32_t>(array.count));
      if (array.kind == ValueKind::Reference) {
        seq_.constant(kAnewarray, pool_.addClass(kObjectClass));
      } else {
        cf::Instruction make;
        make.opcode = kNewarray;
        make.operand = array.kind == ValueKind::Long ? kLongArray : kDoubleArray;
        seq_.add(make);
      }
      for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
        const Parameter& p = layout.parameters[i];
        if (p.kind != array.kind) continue;
        seq_.op(op::kDup);
        pushInt(p.indexInKind);
        load(i);
        seq_.op(array.store);
      }
    }
  }

  // The receiver from a local, or null (slot -1).
  void receiver(int slot) {
    if (slot < 0) {
      seq_.op(kAconst);
    } else {
      seq_.local(op::kAload, static_cast<std::uint16_t>(slot));
    }
  }

  void callNative(const ParameterLayout& layout) { dispatch(callNativeName(layout), callNativeDescriptor(layout)); }

  // Argument i as the hooks replaced it, converted back.
  void replacedArgument(const ParameterLayout& layout, std::size_t i) {
    const Parameter& p = layout.parameters[i];
    // The index counts over all parameters, not within the kind, matching the order in which the
    // natives are asked.
    pushInt(static_cast<std::int32_t>(i));
    switch (p.kind) {
      case ValueKind::Long: dispatch("aJ", "(I)J"); break;
      case ValueKind::Double: dispatch("aD", "(I)D"); break;
      default: dispatch("aL", "(I)Ljava/lang/Object;"); break;
    }
    fromWire(p);
  }

  // The hooks' result, converted back; nothing for void.
  void result(const Parameter& r) {
    switch (r.kind) {
      case ValueKind::Long: dispatch("rJ", "()J"); break;
      case ValueKind::Double: dispatch("rD", "()D"); break;
      case ValueKind::Reference: dispatch("rL", "()Ljava/lang/Object;"); break;
      case ValueKind::Void: return;
    }
    fromWire(r);
  }

 private:
  cf::ConstantPool& pool_;
  cf::CodeSequence seq_;
};

struct MethodFacts {
  std::string_view name, descriptor;
  bool isStatic = false;
  bool constructor = false;
};

MethodFacts factsOf(const cf::MethodCode& code, const cf::ClassFile& cls) {
  const cf::Member& member = cls.methods()[code.methodIndex()];
  MethodFacts facts;
  facts.name = cls.memberName(member);
  facts.descriptor = cls.memberDescriptor(member);
  facts.isStatic = (member.access & cf::access::kStatic) != 0;
  facts.constructor = facts.name == "<init>";
  return facts;
}

std::string where(const cf::ClassFile& cls, const MethodFacts& facts) {
  return std::string(cls.name()) + "." + std::string(facts.name) + std::string(facts.descriptor);
}

// Exit hooks reload the receiver from local 0 at every return, so any store or iinc into local 0
// makes that load wrong. The first test covers the indexed stores and iinc. The second covers the
// one-byte store forms, where every fourth opcode of the range is the one for local 0.
bool storesIntoReceiver(const cf::MethodCode& code) {
  for (const auto& item : code.items()) {
    if (item.isLabel) continue;
    const std::uint8_t o = item.opcode;
    const bool storeN = o >= op::kIstore && o <= op::kAstore;
    const bool store0 = o >= 0x3b && o <= 0x4e && (o - 0x3b) % 4 == 0;
    if ((storeN || o == op::kIinc) && item.operand == 0) return true;
    if (store0) return true;
  }
  return false;
}

// The range ends before invokedynamic, so dynamic call sites never match.
bool isInvoke(std::uint8_t o) { return o >= op::kInvokevirtual && o <= op::kInvokeinterface; }

}  // namespace

ParameterLayout layoutOf(std::string_view descriptor, bool isStatic) {
  ParameterLayout layout;
  // In an instance method local 0 holds the receiver, so parameters start at slot 1.
  auto slot = static_cast<std::uint16_t>(isStatic ? 0 : 1);
  std::size_t at = 1;
  while (at < descriptor.size() && descriptor[at] != ')') {
    Parameter p;
    p.descriptor = descriptor.substr(at, fieldTypeLength(descriptor.substr(at)));
    p.type = p.descriptor[0] == '[' ? 'L' : p.descriptor[0];
    p.kind = kindOf(p.type);
    p.slot = slot;
    slot = static_cast<std::uint16_t>(slot + (p.type == 'J' || p.type == 'D' ? 2 : 1));
    auto& count = p.kind == ValueKind::Long     ? layout.longs
                  : p.kind == ValueKind::Double ? layout.doubles
                                                : layout.references;
    p.indexInKind = static_cast<std::uint16_t>(count++);
    at += p.descriptor.size();
    layout.parameters.push_back(p);
  }
  // The result is everything after ')', with arrays again mapped to 'L'.
  layout.result.descriptor = descriptor.substr(at + 1);
  layout.result.type = layout.result.descriptor[0] == '[' ? 'L' : layout.result.descriptor[0];
  layout.result.kind = kindOf(layout.result.type);
  return layout;
}

std::string callNativeName(const ParameterLayout& layout) {
  if (layout.wide()) return "cw";
  std::string name = "c";
  for (const std::size_t count : {layout.longs, layout.doubles, layout.references}) {
    // Each count is one digit, since a non-wide layout has at most kDirectPerKind of each kind: 2
    // longs, 0 doubles and 1 reference give "c201".
    name += static_cast<char>('0' + count);
  }
  return name;
}

std::string callNativeDescriptor(const ParameterLayout& layout) {
  if (layout.wide()) return "(ILjava/lang/Object;[J[D[Ljava/lang/Object;)I";
  std::string descriptor = "(ILjava/lang/Object;";
  descriptor.append(layout.longs, 'J');
  descriptor.append(layout.doubles, 'D');
  for (std::size_t i = 0; i < layout.references; ++i) descriptor += "Ljava/lang/Object;";
  return descriptor + ")I";
}

// At each return the value is on the stack. It is widened, the receiver and site are pushed above
// it, the exit native answers the value to return, and that value is narrowed back before the
// original return. For void, only receiver and site are passed to xV.
cf::EditResult insertExitHook(cf::MethodCode& code, cf::ClassFile& cls, std::int32_t site) {
  const MethodFacts facts = factsOf(code, cls);
  if (!facts.isStatic && storesIntoReceiver(code)) {
    return cf::EditResult::refused(where(cls, facts) +
                                   ": it stores into local 0, so its receiver is not known at its returns");
  }
  try {
    const ParameterLayout layout = layoutOf(facts.descriptor, facts.isStatic);
    const Parameter& r = layout.result;
    HookSequence hook(cls);
    hook.toWire(r);
    hook.receiver(facts.isStatic ? -1 : 0);
    hook.pushInt(site);
    switch (r.kind) {
      case ValueKind::Long: hook.dispatch("xJ", "(JLjava/lang/Object;I)J"); break;
      case ValueKind::Double: hook.dispatch("xD", "(DLjava/lang/Object;I)D"); break;
      case ValueKind::Reference:
        hook.dispatch("xL", "(Ljava/lang/Object;Ljava/lang/Object;I)Ljava/lang/Object;");
        break;
      case ValueKind::Void: hook.dispatch("xV", "(Ljava/lang/Object;I)V"); break;
    }
    hook.fromWire(r);
    return code.insertBeforeReturns(hook.code());
  } catch (const cf::ClassFileError& e) {
    return cf::EditResult::refused(where(cls, facts) + ": " + e.what());
  }
}

std::vector<std::size_t> matchingCalls(const cf::MethodCode& code, const cf::ClassFile& cls, std::string_view owner,
                                       std::string_view name, std::string_view descriptor) {
  std::vector<std::size_t> calls;
  // Constructor calls are never listed, because redirectCall refuses them.
  if (name == "<init>") return calls;
  const auto& pool = cls.constantPool();
  const auto items = code.items();
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].isLabel || !isInvoke(items[i].opcode)) continue;
    const auto ref = pool.ref(static_cast<std::uint16_t>(items[i].operand));
    const auto nat = pool.nameAndType(ref.nameAndTypeIndex);
    if (pool.utf8Bytes(nat.nameIndex) == name && pool.utf8Bytes(nat.descriptorIndex) == descriptor &&
        pool.className(ref.classIndex) == owner) {
      calls.push_back(i);
    }
  }
  return calls;
}

cf::EditResult redirectCall(cf::MethodCode& code, cf::ClassFile& cls, std::size_t item, std::int32_t site) {
  const MethodFacts facts = factsOf(code, cls);
  const auto items = code.items();
  if (item >= items.size() || items[item].isLabel || !isInvoke(items[item].opcode)) {
    return cf::EditResult::refused(where(cls, facts) + ": item " + std::to_string(item) + " is no call");
  }
  const cf::Instruction call = items[item];
  try {
    const auto& pool = cls.constantPool();
    const auto nat = pool.nameAndType(pool.ref(static_cast<std::uint16_t>(call.operand)).nameAndTypeIndex);
    if (pool.utf8Bytes(nat.nameIndex) == "<init>") {
      return cf::EditResult::refused(where(cls, facts) + ": item " + std::to_string(item) +
                                     " calls a constructor, which is not redirected");
    }
    const std::string descriptor(pool.utf8Bytes(nat.descriptorIndex));
    // Only the kinds and counts are used here; slots are laid out below past the method's own
    // locals, so the static flag does not matter.
    const ParameterLayout layout = layoutOf(descriptor, true);
    const bool hasReceiver = call.opcode != op::kInvokestatic;
    // The receiver and the arguments move from the stack into locals of
    // their own, past those the method has.
    const int receiverSlot = hasReceiver ? code.maxLocals() : -1;
    std::vector<std::uint16_t> slots;
    std::uint32_t next = code.maxLocals() + (hasReceiver ? 1u : 0u);
    for (const Parameter& p : layout.parameters) {
      slots.push_back(static_cast<std::uint16_t>(next));
      next += p.type == 'J' || p.type == 'D' ? 2 : 1;
    }
    // Refused when the new locals would run past the 16-bit local index.
    if (next > 65535) return cf::EditResult::refused(where(cls, facts) + ": no locals are left for the call's values");

    HookSequence hook(cls);
    auto& seq = hook.code();
    // Arguments are popped last first, since the last one is on top; the receiver lies below them
    // and is stored after.
    for (std::size_t i = layout.parameters.size(); i-- > 0;) {
      const Parameter& p = layout.parameters[i];
      // Typed as declared, as the hooks' replacement will be: both paths
      // reach the call with one type in the local.
      if (p.kind == ValueKind::Reference) hook.checkcast(p.descriptor);
      seq.local(storeOf(p.type), slots[i]);
    }
    if (hasReceiver) seq.local(op::kAstore, static_cast<std::uint16_t>(receiverSlot));
    hook.pushInt(site);
    hook.receiver(receiverSlot);
    hook.arguments(layout, slots);
    hook.callNative(layout);
    const cf::Label original = code.newLabel(), done = code.newLabel(), replaced = code.newLabel();
    // A zero answer (kGoOn) jumps straight to the original call with the saved values.
    seq.branch(op::kIfeq, original);
    if (!layout.parameters.empty()) {
      // With parameters, handled() false means kGoOnReplaced. Without parameters, any non-zero
      // answer is treated as handled.
      hook.dispatch("handled", "()Z");
      seq.branch(op::kIfeq, replaced);
    }
    // The handled path leaves the hooks' result where the call's result would be and skips the
    // call.
    hook.result(layout.result);
    seq.branch(op::kGoto, done);
    if (!layout.parameters.empty()) {
      seq.bind(replaced);
      // Each replaced argument overwrites its saved local, then control falls into the original
      // call below.
      for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
        const Parameter& p = layout.parameters[i];
        hook.replacedArgument(layout, i);
        if (p.kind == ValueKind::Reference && classOf(p.descriptor) == kObjectClass) hook.checkcast(p.descriptor);
        seq.local(storeOf(p.type), slots[i]);
      }
    }
    // Receiver and arguments are reloaded and the same invoke is issued. `done` follows it, so
    // every path leaves the same stack.
    seq.bind(original);
    if (hasReceiver) hook.receiver(receiverSlot);
    for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
      seq.local(loadOf(layout.parameters[i].type), slots[i]);
    }
    seq.add(call);
    seq.bind(done);
    return code.replace(item, seq);
  } catch (const cf::ClassFileError& e) {
    return cf::EditResult::refused(where(cls, facts) + ": " + e.what());
  }
}

cf::EditResult insertEntryHook(cf::MethodCode& code, cf::ClassFile& cls, std::int32_t site, bool cancellable) {
  const MethodFacts facts = factsOf(code, cls);
  if (facts.constructor && cancellable) {
    return cf::EditResult::refused(where(cls, facts) +
                                   ": a constructor cannot be cancelled: it must call super() before it returns");
  }
  try {
    const ParameterLayout layout = layoutOf(facts.descriptor, facts.isStatic);
    std::vector<std::uint16_t> slots;
    // Entry hooks read and replace the parameters in their own locals.
    for (const Parameter& p : layout.parameters) slots.push_back(p.slot);
    HookSequence hook(cls);
    auto& seq = hook.code();
    hook.pushInt(site);
    // Before super() the receiver is not initialised: no code may see it.
    hook.receiver(facts.isStatic || facts.constructor ? -1 : 0);
    hook.arguments(layout, slots);
    hook.callNative(layout);
    // With no parameters and no cancelling, the answer cannot change anything and is popped.
    if (layout.parameters.empty() && !cancellable) {
      seq.op(op::kPop);  // nothing to replace, nothing to cancel
    } else {
      // kGoOn jumps past the whole sequence into the method's original code.
      seq.branch(op::kIfeq, code.originalStart());
      const cf::Label replaced = code.newLabel();
      if (cancellable) {
        // Without parameters, no argument can be replaced: any answer but
        // kGoOn cancels.
        if (!layout.parameters.empty()) {
          hook.dispatch("handled", "()Z");
          seq.branch(op::kIfeq, replaced);
        }
        hook.result(layout.result);
        // For void, result pushes nothing and returnOf gives a plain return.
        seq.op(returnOf(layout.result.type));
        if (!layout.parameters.empty()) seq.bind(replaced);
      }
      // Reached on kGoOnReplaced, or on any non-zero answer when the hook cannot cancel. Each
      // argument is fetched and stored into its parameter's local before the original code runs.
      for (std::size_t i = 0; i < layout.parameters.size(); ++i) {
        hook.replacedArgument(layout, i);
        seq.local(storeOf(layout.parameters[i].type), slots[i]);
      }
    }
    return code.insertAtEntry(seq);
  } catch (const cf::ClassFileError& e) {
    return cf::EditResult::refused(where(cls, facts) + ": " + e.what());
  }
}

}  // namespace mg::transform
