/*
 * Follows the verification types of the locals and the operand stack through code, one instruction
 * at a time. Both are kept as words: a long or double fills its slot and a Top after it, and
 * toWords and toEntries convert to and from the one-entry-per-value form of stack map frames. step
 * applies one instruction to a TypeState and returns an empty string, or the first problem as
 * text. Calls go through invoke, which also turns an uninitialized object into its class once
 * <init> runs. Class names are held as indices into names_, and constant pool lookups can throw
 * ClassFileError, which nothing here catches.
 */
#include "TypeSimulator.hpp"

#include "Descriptors.hpp"
#include "Opcodes.hpp"

namespace mg::classfile::detail {

namespace {
using VT = VerificationType;
constexpr VT kInt{VT::Integer, 0, 0}, kFloat{VT::Float, 0, 0}, kLong{VT::Long, 0, 0}, kDouble{VT::Double, 0, 0},
    kTop{VT::Top, 0, 0}, kNull{VT::Null, 0, 0};

// Indices 0 to 3 are int, long, float and double, the order of the typed opcode groups.
const VT& primitive(int index) {
  static const VT kinds[4] = {kInt, kLong, kFloat, kDouble};
  return kinds[index];
}
}  // namespace

// A linear search, so that each name is stored once and types compare by index.
std::uint32_t TypeSimulator::intern(std::string_view className) {
  for (std::uint32_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == className) return i;
  }
  names_.emplace_back(className);
  return static_cast<std::uint32_t>(names_.size() - 1);
}

VerificationType TypeSimulator::typeOf(std::string_view t) {
  switch (t.empty() ? 'V' : t[0]) {
    case 'J': return kLong;
    case 'D': return kDouble;
    case 'F': return kFloat;
    case 'L': return {VT::Object, 0, intern(t.substr(1, t.size() - 2))};
    case '[': return {VT::Object, 0, intern(t)};
    default: return kInt;
  }
}

// [int, long, Object] becomes [int, long, Top, Object].
void TypeSimulator::toWords(std::span<const VerificationType> entries, std::vector<VerificationType>& words) {
  words.clear();
  for (const auto& e : entries) {
    words.push_back(e);
    if (wordsOf(e) == 2) words.push_back(kTop);
  }
}

// With trimTop, trailing Top words are dropped unless one is the second half of a long or double.
// So [int, Top, Top] becomes [int], but [long, Top] stays [long].
std::vector<VerificationType> TypeSimulator::toEntries(std::span<const VerificationType> words, bool trimTop) {
  std::size_t n = words.size();
  if (trimTop) {
    while (n > 0 && words[n - 1].kind == VT::Top && !(n >= 2 && wordsOf(words[n - 2]) == 2)) --n;
  }
  std::vector<VerificationType> out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    out.push_back(words[i]);
    if (wordsOf(words[i]) == 2) ++i;
  }
  return out;
}

void TypeSimulator::push(TypeState& s, VerificationType t) {
  s.stack.push_back(t);
  if (wordsOf(t) == 2) s.stack.push_back(kTop);
}

bool TypeSimulator::pop(TypeState& s, std::size_t words) {
  if (s.stack.size() < words) return false;
  s.stack.resize(s.stack.size() - words);
  return true;
}

// With locals [int, long, Top], storing an int at 1 turns slot 2 into Top, because the long in
// slot 1 is gone.
void TypeSimulator::store(TypeState& s, std::size_t index, VerificationType t) {
  const std::size_t words = wordsOf(t);
  if (s.locals.size() < index + words) s.locals.resize(index + words, kTop);
  // A long or double that began in the slot before is broken by this store.
  if (index > 0 && wordsOf(s.locals[index - 1]) == 2) s.locals[index - 1] = kTop;
  // Likewise, when the last slot written held a long or double, its orphaned second half becomes
  // Top.
  if (index + words < s.locals.size() && wordsOf(s.locals[index + words - 1]) == 2) {
    s.locals[index + words] = kTop;
  }
  s.locals[index] = t;
  if (words == 2) s.locals[index + 1] = kTop;
}

// Pops the argument words by descriptor, then the receiver for every call except invokestatic and
// invokedynamic. Pushes the return type unless it is V.
std::string TypeSimulator::invoke(const Instruction& insn, TypeState& s) {
  std::string_view descriptor;
  std::string_view name;
  std::string_view owner;
  if (insn.opcode == opcode::kInvokedynamic) {
    const auto nat = pool_.nameAndType(pool_.dynamic(static_cast<std::uint16_t>(insn.operand)).nameAndTypeIndex);
    descriptor = pool_.utf8Bytes(nat.descriptorIndex);
  } else {
    const auto ref = pool_.ref(static_cast<std::uint16_t>(insn.operand));
    const auto nat = pool_.nameAndType(ref.nameAndTypeIndex);
    descriptor = pool_.utf8Bytes(nat.descriptorIndex);
    name = pool_.utf8Bytes(nat.nameIndex);
    owner = pool_.className(ref.classIndex);
  }
  std::size_t words = 0;
  const auto ret = forEachParameter(descriptor, [&](std::string_view p) { words += slotsOf(p); });
  if (ret.empty()) return "a call names the malformed descriptor " + std::string(descriptor);
  if (!pop(s, words)) return "the stack holds too few arguments for a call";
  if (insn.opcode != opcode::kInvokestatic && insn.opcode != opcode::kInvokedynamic) {
    if (s.stack.empty()) return "the stack holds no receiver for a call";
    const VT receiver = s.stack.back();
    s.stack.pop_back();
    // Running <init> initializes the object. Every slot equal to that exact uninitialized value,
    // including copies made by dup, becomes the new Object type.
    if (name == "<init>" && (receiver.kind == VT::Uninitialized || receiver.kind == VT::UninitializedThis)) {
      VT made{VT::Object, 0, 0};
      // UninitializedThis takes names_[0]. An object from an inserted new takes the called
      // constructor's owner. Any other takes the class of the new at its recorded offset, using
      // the last match if several match.
      if (receiver.kind == VT::UninitializedThis) {
        made.name = intern(names_[0]);
      } else if (receiver.value == VT::kInsertedNew) {
        made.name = intern(owner);
      } else {
        const Instruction* maker = nullptr;
        for (const auto& item : items_) {
          if (!item.isLabel && item.origin == receiver.value && item.opcode == opcode::kNew) maker = &item;
        }
        if (maker == nullptr) return "an uninitialized object's new instruction is gone";
        made.name = intern(pool_.className(static_cast<std::uint16_t>(maker->operand)));
      }
      for (auto* list : {&s.locals, &s.stack}) {
        for (auto& t : *list) {
          if (t == receiver) t = made;
        }
      }
    }
  }
  if (ret != "V") push(s, typeOf(ret));
  return {};
}

std::string TypeSimulator::step(const Instruction& insn, TypeState& s) {
  const std::uint8_t op = insn.opcode;
  // Each branch returns an empty string on success or a message. After a message, the state may
  // already be partly changed.
  const auto underflow = [&] { return "the stack runs empty at opcode " + std::to_string(op); };
  const auto popOr = [&](std::size_t words) { return pop(s, words); };
  const auto local = [&](std::size_t index) { return index < s.locals.size() ? s.locals[index] : kTop; };
  if (op == 0x00 || op == 0x84 || op == opcode::kGoto || op == opcode::kGotoW) return {};
  if (op == 0x01) return push(s, kNull), std::string();
  if (op >= 0x02 && op <= 0x08) return push(s, kInt), std::string();
  if (op == 0x09 || op == 0x0a) return push(s, kLong), std::string();
  if (op >= 0x0b && op <= 0x0d) return push(s, kFloat), std::string();
  if (op == 0x0e || op == 0x0f) return push(s, kDouble), std::string();
  if (op == 0x10 || op == 0x11) return push(s, kInt), std::string();
  // ldc, ldc_w and ldc2_w push the type of the constant's kind. A dynamic constant's type comes
  // from its descriptor.
  if (op >= 0x12 && op <= 0x14) {
    const auto index = static_cast<std::uint16_t>(insn.operand);
    switch (pool_.tag(index)) {
      case Tag::Integer: push(s, kInt); break;
      case Tag::Float: push(s, kFloat); break;
      case Tag::Long: push(s, kLong); break;
      case Tag::Double: push(s, kDouble); break;
      case Tag::String: push(s, {VT::Object, 0, intern("java/lang/String")}); break;
      case Tag::Class: push(s, {VT::Object, 0, intern("java/lang/Class")}); break;
      case Tag::MethodType: push(s, {VT::Object, 0, intern("java/lang/invoke/MethodType")}); break;
      case Tag::MethodHandle: push(s, {VT::Object, 0, intern("java/lang/invoke/MethodHandle")}); break;
      case Tag::Dynamic:
        push(s, typeOf(pool_.utf8Bytes(pool_.nameAndType(pool_.dynamic(index).nameAndTypeIndex).descriptorIndex)));
        break;
      default: return "ldc names a constant that cannot be loaded";
    }
    return {};
  }
  // A load pushes whatever the local holds, or Top if the index lies past the locals.
  if (op >= 0x15 && op <= 0x19) return push(s, local(static_cast<std::size_t>(insn.operand))), std::string();
  // For load_<n> the slot is the opcode offset modulo 4, so 0x1e gives slot 0.
  if (op >= 0x1a && op <= 0x2d) return push(s, local(static_cast<std::size_t>((op - 0x1a) % 4))), std::string();
  if (op >= 0x2e && op <= 0x35) {
    if (s.stack.size() < 2) return underflow();
    const VT array = s.stack[s.stack.size() - 2];
    popOr(2);
    static const VT kElements[8] = {kInt, kLong, kFloat, kDouble, kNull, kInt, kInt, kInt};
    VT element = kElements[op - 0x2e];
    if (op == 0x32) {
      if (array.kind == VT::Object && names_[array.name].size() > 1 && names_[array.name][0] == '[') {
        element = typeOf(std::string_view(names_[array.name]).substr(1));
      } else if (array.kind != VT::Null) {
        return "aaload on a value that is no array of references";
      }
    }
    push(s, element);
    return {};
  }
  if (op >= 0x36 && op <= 0x3a) {
    if (s.stack.empty()) return underflow();
    // lstore and dstore store their fixed type. The others store whatever is on top, so astore of
    // an uninitialized object keeps that type in the local.
    const VT value = (op == 0x37 || op == 0x39) ? (op == 0x37 ? kLong : kDouble) : s.stack.back();
    if (!popOr(wordsOf(value))) return underflow();
    store(s, static_cast<std::size_t>(insn.operand), value);
    return {};
  }
  if (op >= 0x3b && op <= 0x4e) {
    const int kind = (op - 0x3b) / 4;  // i l f d a
    if (s.stack.empty()) return underflow();
    // kind 4 is astore_<n>, which stores the top type. The rest store the primitive for their
    // kind, and the slot is the offset modulo 4.
    const VT value = kind == 4 ? s.stack.back() : primitive(kind == 0 ? 0 : kind == 1 ? 1 : kind == 2 ? 2 : 3);
    if (!popOr(wordsOf(value))) return underflow();
    store(s, static_cast<std::size_t>((op - 0x3b) % 4), value);
    return {};
  }
  if (op >= 0x4f && op <= 0x56) return popOr(op == 0x50 || op == 0x52 ? 4 : 3) ? std::string() : underflow();
  // This family works on words, not values, so dup2 on [long, Top] copies both words.
  if (op >= 0x57 && op <= 0x5f) {
    auto& st = s.stack;
    const std::size_t n = st.size();
    const auto need = [&](std::size_t k) { return n >= k; };
    switch (op) {
      case 0x57: return popOr(1) ? std::string() : underflow();
      case 0x58: return popOr(2) ? std::string() : underflow();
      case 0x59:
        if (!need(1)) return underflow();
        st.push_back(st[n - 1]);
        return {};
      case 0x5a:
        if (!need(2)) return underflow();
        // dup_x1 puts a copy of the top word below the two top words: [a, b] becomes [b, a, b].
        st.insert(st.end() - 2, st[n - 1]);
        return {};
      case 0x5b:
        if (!need(3)) return underflow();
        st.insert(st.end() - 3, st[n - 1]);
        return {};
      case 0x5c:
        if (!need(2)) return underflow();
        st.push_back(st[n - 2]);
        st.push_back(st[n - 1]);
        return {};
      case 0x5d:
        if (!need(3)) return underflow();
        st.insert(st.end() - 3, {st[n - 2], st[n - 1]});
        return {};
      case 0x5e:
        if (!need(4)) return underflow();
        st.insert(st.end() - 4, {st[n - 2], st[n - 1]});
        return {};
      default:
        if (!need(2)) return underflow();
        std::swap(st[n - 1], st[n - 2]);
        return {};
    }
  }
  if (op >= 0x60 && op <= 0x73) {
    const VT& t = primitive((op - 0x60) % 4);
    if (!popOr(2 * wordsOf(t))) return underflow();
    push(s, t);
    return {};
  }
  if (op >= 0x74 && op <= 0x77) {
    const VT& t = primitive(op - 0x74);
    if (!popOr(wordsOf(t))) return underflow();
    push(s, t);
    return {};
  }
  if (op >= 0x78 && op <= 0x7d) {
    const VT& t = (op % 2 == 0) ? kInt : kLong;
    if (!popOr(1 + wordsOf(t))) return underflow();
    push(s, t);
    return {};
  }
  if (op >= 0x7e && op <= 0x83) {
    const VT& t = (op % 2 == 0) ? kInt : kLong;
    if (!popOr(2 * wordsOf(t))) return underflow();
    push(s, t);
    return {};
  }
  if (op >= 0x85 && op <= 0x93) {
    // i2l i2f i2d l2i l2f l2d f2i f2l f2d d2i d2l d2f i2b i2c i2s
    static const std::uint8_t kFrom[15] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 3, 3, 0, 0, 0};
    static const std::uint8_t kTo[15] = {1, 2, 3, 0, 2, 3, 0, 1, 3, 0, 1, 2, 0, 0, 0};
    if (!popOr(wordsOf(primitive(kFrom[op - 0x85])))) return underflow();
    push(s, primitive(kTo[op - 0x85]));
    return {};
  }
  // lcmp, dcmpl and dcmpg pop two two-word values, while fcmpl and fcmpg pop two one-word values.
  // All of them push an int.
  if (op >= 0x94 && op <= 0x98) {
    if (!popOr(op == 0x94 || op >= 0x97 ? 4 : 2)) return underflow();
    push(s, kInt);
    return {};
  }
  if ((op >= 0x99 && op <= 0x9e) || op == 0xc6 || op == 0xc7 || detail::isSwitch(op) || op == 0xc2 || op == 0xc3) {
    return popOr(1) ? std::string() : underflow();
  }
  if (op >= 0x9f && op <= 0xa6) return popOr(2) ? std::string() : underflow();
  if (detail::isReturn(op) || op == opcode::kAthrow) {
    s.stack.clear();
    return {};
  }
  if (op >= 0xb2 && op <= 0xb5) {
    const auto ref = pool_.ref(static_cast<std::uint16_t>(insn.operand));
    const auto type = pool_.utf8Bytes(pool_.nameAndType(ref.nameAndTypeIndex).descriptorIndex);
    const std::size_t words = static_cast<std::size_t>(slotsOf(type));
    // The descriptor must be exactly one field type. Zero words or trailing characters are
    // refused.
    if (words == 0 || fieldTypeLength(type, 0) != type.size())
      return "a field has the malformed type " + std::string(type);
    switch (op) {
      case 0xb2: push(s, typeOf(type)); return {};
      case 0xb3: return popOr(words) ? std::string() : underflow();
      case 0xb4:
        if (!popOr(1)) return underflow();
        push(s, typeOf(type));
        return {};
      default: return popOr(words + 1) ? std::string() : underflow();
    }
  }
  if (op >= 0xb6 && op <= 0xba) return invoke(insn, s);
  if (op == opcode::kNew) {
    // The uninitialized type records the new's offset, or kInsertedNew for an inserted
    // instruction, which invoke later uses to name the class.
    const auto origin =
        insn.origin == Instruction::kInserted ? VT::kInsertedNew : static_cast<std::uint16_t>(insn.origin);
    push(s, {VT::Uninitialized, origin, 0});
    return {};
  }
  if (op == 0xbc) {
    static const char* const kArrays[8] = {"[Z", "[C", "[F", "[D", "[B", "[S", "[I", "[J"};
    // The array type codes run from 4, boolean, to 11, long. Code 10, int, maps to kArrays[6],
    // which is [I.
    if (insn.operand < 4 || insn.operand > 11) return "newarray of unknown type " + std::to_string(insn.operand);
    if (!popOr(1)) return underflow();
    push(s, {VT::Object, 0, intern(kArrays[insn.operand - 4])});
    return {};
  }
  if (op == 0xbd) {
    const auto element = pool_.className(static_cast<std::uint16_t>(insn.operand));
    if (!popOr(1)) return underflow();
    // An element that is itself an array gains one more [. A class name becomes [L...;, so a/B
    // gives [La/B;.
    const std::string array =
        element.size() > 0 && element[0] == '[' ? "[" + std::string(element) : "[L" + std::string(element) + ";";
    push(s, {VT::Object, 0, intern(array)});
    return {};
  }
  if (op == 0xbe || op == 0xc1) {
    if (!popOr(1)) return underflow();
    push(s, kInt);
    return {};
  }
  if (op == opcode::kCheckcast) {
    if (!popOr(1)) return underflow();
    push(s, {VT::Object, 0, intern(pool_.className(static_cast<std::uint16_t>(insn.operand)))});
    return {};
  }
  if (op == 0xc5) {
    if (!popOr(static_cast<std::size_t>(insn.extra))) return underflow();
    push(s, {VT::Object, 0, intern(pool_.className(static_cast<std::uint16_t>(insn.operand)))});
    return {};
  }
  // jsr and ret, for example, end here with a message rather than an exception.
  return "opcode " + std::to_string(op) + " is not simulated";
}

}  // namespace mg::classfile::detail
