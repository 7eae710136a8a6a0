/*
 * Inserts a byte sequence into a method's Code attribute, either once at entry or before every
 * return instruction, and rewrites everything that holds a code offset. prepare() locates the Code
 * attribute, refuses what it cannot move, and in one pass over the instructions builds the
 * old-to-new offset map. It also dry-runs each nested table against that map. write() then uses
 * the same map to emit the member: relocated branches and switch padding, the exception table,
 * stack map frames, and line, local-variable and type-annotation tables. All of this goes through
 * the thread-local scratch, so write() must follow a successful prepare() of the same splice on
 * the same thread, with no other prepare() on that thread in between.
 */
#include "CodeSplice.hpp"

#include "Bytes.hpp"
#include "CodeTypeAnnotations.hpp"
#include "Descriptors.hpp"
#include "Opcodes.hpp"

#include <algorithm>
#include <array>
#include <string_view>

namespace mg::classfile::detail {

namespace {
// Marks an old offset that is not the start of an instruction (and the end-of-list sentinel in
// writeCode_).
constexpr std::uint32_t kNone = 0xFFFFFFFFu;
// Internal codes for the nested Code attributes that can be moved; any other attribute makes
// prepare() refuse the method.
constexpr std::uint8_t kStackMap = 1, kLines = 2, kLocals = 3, kTypeAnnotations = 4;
constexpr std::uint8_t kJsr = 0xa8, kRet = 0xa9, kTableswitch = 0xaa, kJsrW = 0xc9, kGotoW = 0xc8, kIinc = 0x84;

// A verification type of a frame, enough to compare two.
struct Type {
  // The verification tag read from the frame; value holds the pool index for tag 7 or the offset
  // of the creating instruction for tag 8.
  std::uint8_t kind = 0;
  std::uint16_t value = 0;
  std::string_view name;  // an object's class
  bool operator==(const Type& o) const noexcept {
    // Tag 7 compares by class name rather than pool index, so two entries for one class still
    // match; tag 8 compares the offset; the rest compare by tag alone.
    return kind == o.kind && (kind == 7 ? name == o.name : kind == 8 ? value == o.value : true);
  }
};

struct Attribute {
  // Offset of the attribute's body (after its name index and length) within the member bytes; the
  // name index sits 6 bytes before it.
  std::uint32_t at;  // its info in the member
  std::uint32_t length;
  std::uint8_t kind;
};

// Reused from method to method: nothing here is allocated per method once
// the buffers have grown.
struct Scratch {
  // Sized codeLength_ + 1, so the code's end maps too, to the new length.
  std::vector<std::uint32_t> at;  // old offset -> new offset of the instruction there, kNone between
  // Old offsets of every branch and switch, in ascending order because they are pushed during the
  // single forward pass.
  std::vector<std::uint32_t> jumps;
  std::vector<Attribute> attributes;
  std::vector<Type> initial, locals, stack;
  // Old offsets of return instructions, filled only when inserting before returns.
  std::vector<std::uint32_t> returns;
  // Pointers to the local types of the first entry frame, gathered while writing it.
  std::vector<const std::uint8_t*> typesAt;
  std::vector<std::uint8_t> out;
};
// The offset map and lists built by prepare() are read back by write(), which is why both must run
// on one thread with no other splice prepared between them.
thread_local Scratch t_scratch;

// The length of each instruction that needs no look at its operands (0 for
// the others: branches, switches, wide, returns, calls that carry zero
// bytes, and what the decoder refuses).
constexpr auto kPlainLength = [] {
  std::array<std::uint8_t, 256> table{};
  for (int code = 0; code < 256; ++code) {
    const auto op = static_cast<std::uint8_t>(code);
    std::uint8_t length = 0;
    switch (operandsOf(op)) {
      case Operands::None: length = 1; break;
      // ret is sent to the slow path, where it is refused.
      case Operands::Local: length = op == kRet ? 0 : 2; break;
      case Operands::NewArray:
      case Operands::Pool1:
      case Operands::Byte: length = 2; break;
      case Operands::Short:
      case Operands::Pool2:
      case Operands::Iinc: length = 3; break;
      case Operands::MultiArray: length = 4; break;
      default: break;
    }
    // Returns get 0 so the slow path can record them and shift what follows when inserting before
    // returns.
    table[static_cast<std::size_t>(code)] = isReturn(op) ? 0 : length;
  }
  return table;
}();

// Signed 16-bit range of a short branch offset.
bool fitsShort(std::int64_t v) { return v >= -32768 && v <= 32767; }

}  // namespace

// Where a jump or range boundary to an old offset now lands. Before returns, a target that is a
// return lands on the inserted code ahead of it. Example: insertLength_ 4, a return at old 10 with
// no earlier shift gets at[10] = 14, and labelAt_(10) = 10. Offset codeLength_ skips the return
// test and reads at[n].
std::uint32_t CodeSplice::labelAt_(std::uint32_t offset) const noexcept {
  const std::uint32_t now = t_scratch.at[offset];
  if (place_ == Place::Returns && offset < codeLength_ && isReturn(code_[offset])) return now - insertLength_;
  return now;
}

// Returns false, leaving the method for the decoding editor, whenever anything might not be moved
// exactly. Any ClassFileError from the cursors or pool is turned into false.
bool CodeSplice::prepare() {
  try {
    const Member& member = cls_.methods()[methodIndex_];
    // The decoder refuses these by their flags, whatever attributes they hold.
    if (member.access & (access::kAbstract | access::kNative)) return false;
    const auto& pool = cls_.constantPool();
    member_ = cls_.memberBytes(member);
    // Starts past the access flags, name index and descriptor index (6 bytes) of the member.
    Cursor in(member_.data(), 6, member_.size(), cls_.name());
    const std::uint16_t count = in.u2("attributes_count");
    // Stops at the first Code attribute; codeAt_ keeps its start, at its name index.
    for (std::uint16_t a = 0; a < count && codeEnd_ == 0; ++a) {
      const std::size_t at = in.pos();
      const std::uint16_t nameIndex = in.u2("attribute_name_index");
      const std::uint32_t length = in.u4("attribute_length");
      in.need(length, "attribute");
      if (pool.utf8Bytes(nameIndex) == "Code") {
        codeAt_ = at;
        codeEnd_ = in.pos() + length;
      }
      in.skip(length, "attribute");
    }
    if (codeEnd_ == 0) return false;
    if (forEachParameter(cls_.memberDescriptor(member), [](std::string_view) {}).empty()) return false;

    // codeAt_ + 6 skips the attribute's name index and length to reach max_stack.
    Cursor c(member_.data(), codeAt_ + 6, codeEnd_, cls_.name());
    maxStack_ = c.u2("max_stack");
    c.skip(2, "max_locals");
    codeLength_ = c.u4("code_length");
    c.need(codeLength_, "code");
    if (codeLength_ == 0) return false;
    code_ = member_.data() + c.pos();
    c.skip(codeLength_, "code");
    // Position of exception_table_length, which write() reads back to copy the handlers.
    tablesAt_ = c.pos();
    const std::uint16_t handlers = c.u2("exception_table_length");
    c.need(std::size_t{handlers} * 8, "exception table");
    const std::uint8_t* table = member_.data() + c.pos();
    c.skip(std::size_t{handlers} * 8, "exception table");
    auto& attributes = t_scratch.attributes;
    attributes.clear();
    const std::uint16_t nested = c.u2("Code attributes_count");
    for (std::uint16_t a = 0; a < nested; ++a) {
      const std::uint16_t nameIndex = c.u2("attribute_name_index");
      const std::uint32_t size = c.u4("attribute_length");
      c.need(size, "attribute");
      const std::string_view name = pool.utf8Bytes(nameIndex);
      std::uint8_t kind = 0;
      if (name == "StackMapTable") {
        // A second StackMapTable is refused, so hasFrames_ means exactly one.
        if (hasFrames_) return false;
        hasFrames_ = true;
        kind = kStackMap;
      } else if (name == "LineNumberTable") {
        kind = kLines;
      } else if (name == "LocalVariableTable" || name == "LocalVariableTypeTable") {
        kind = kLocals;
      } else if (name == "RuntimeVisibleTypeAnnotations" || name == "RuntimeInvisibleTypeAnnotations") {
        kind = kTypeAnnotations;
      } else {
        // An attribute of unknown layout could hold offsets that cannot be moved.
        return false;
      }
      attributes.push_back({static_cast<std::uint32_t>(c.pos()), size, kind});
      c.skip(size, "attribute");
    }
    // The nested attributes must fill the Code attribute's length exactly.
    if (c.pos() != codeEnd_) return false;
    // Builds t_scratch.at, which the handler, frame and table checks below rely on.
    if (!checkCode_()) return false;

    const auto& at = t_scratch.at;
    for (std::uint16_t h = 0; h < handlers; ++h) {
      const std::uint8_t* e = table + std::size_t{h} * 8;
      const std::uint16_t start = load16(e), end = load16(e + 2), handler = load16(e + 4);
      // end may equal codeLength_ because it is exclusive; at[codeLength_] is always set.
      if (start >= end || end > codeLength_ || handler > codeLength_) return false;
      if (at[start] == kNone || at[end] == kNone || at[handler] == kNone) return false;
      // A handler at the entry would need a frame the entry code cannot give.
      if (place_ == Place::Entry && handler == 0) return false;
    }
    for (const auto& attribute : attributes) {
      const auto body = member_.subspan(attribute.at, attribute.length);
      if (attribute.kind == kStackMap) {
        if (!checkFrames_(body)) return false;
      } else {
        // A null output only checks that every offset in the table maps.
        if (!moveTable_(attribute.kind, body, nullptr)) return false;
      }
    }
    return true;
  } catch (const ClassFileError&) {
    return false;
  }
}

// One pass over the instructions: where each one goes, and the checks the
// decoder makes. A branch that would no longer reach is left to the
// decoding editor, which widens it.
bool CodeSplice::checkCode_() {
  auto& at = t_scratch.at;
  auto& jumps = t_scratch.jumps;
  auto& returns = t_scratch.returns;
  // Every entry starts as kNone; only instruction starts, and the end, are filled in.
  at.assign(std::size_t{codeLength_} + 1, kNone);
  jumps.clear();
  returns.clear();
  const std::uint8_t* b = code_;
  const std::uint32_t n = codeLength_;
  // shift is new minus old offset for the instruction being placed. At entry all code moves by the
  // insert's length, and places_ counts the copies of the insert.
  std::int64_t shift = place_ == Place::Entry ? insertLength_ : 0;
  places_ = place_ == Place::Entry ? 1 : 0;
  std::uint32_t pc = 0;
  while (pc < n) {
    const std::uint8_t op = b[pc];
    // Fast path for fixed-length instructions that change nothing.
    if (const std::uint32_t length = kPlainLength[op]; length != 0) {
      if (pc + length > n) return false;
      at[pc] = static_cast<std::uint32_t>(pc + shift);
      pc += length;
      continue;
    }
    std::uint64_t size = 1;
    switch (operandsOf(op)) {
      case Operands::Invalid: return false;
      case Operands::None: break;
      case Operands::Local:
        if (op == kRet) return false;
        size = 2;
        break;
      case Operands::NewArray:
      case Operands::Pool1:
      case Operands::Byte: size = 2; break;
      case Operands::Short:
      case Operands::Pool2:
      case Operands::Iinc: size = 3; break;
      case Operands::Interface:
        size = 5;
        // The fourth operand byte must be zero. It is tested only when in bounds, because the
        // length check follows the switch.
        if (std::uint64_t{pc} + size <= n && b[pc + 4] != 0) return false;
        break;
      case Operands::Dynamic:
        size = 5;
        // Operand bytes 3 and 4 must both be zero.
        if (std::uint64_t{pc} + size <= n && (b[pc + 3] | b[pc + 4]) != 0) return false;
        break;
      case Operands::MultiArray: size = 4; break;
      case Operands::Branch2:
      case Operands::Branch4:
        // jsr and ret are refused outright.
        if (op == kJsr || op == kJsrW) return false;
        size = op == kGotoW ? 5 : 3;
        jumps.push_back(pc);
        break;
      case Operands::Table:
      case Operands::Lookup: {
        // Padding brings the first four-byte operand to a multiple of 4 from the code start.
        // Example: pc 5 gives pad 2, and the operands start at 8.
        const std::uint64_t pad = 3 - (pc % 4);
        const std::uint64_t head = 1 + pad + (op == kTableswitch ? 12 : 8);
        if (pc + head > n) return false;
        const std::uint8_t* p = b + pc + 1 + pad;
        if (op == kTableswitch) {
          const auto low = static_cast<std::int32_t>(load32(p + 4));
          const auto high = static_cast<std::int32_t>(load32(p + 8));
          // Bounds the entry count by the code length before the size is computed, so the size
          // cannot overflow.
          if (high < low || std::int64_t{high} - low + 1 > n) return false;
          size = head + 4 * static_cast<std::uint64_t>(std::int64_t{high} - low + 1);
        } else {
          const auto pairs = static_cast<std::int32_t>(load32(p + 4));
          if (pairs < 0 || std::int64_t{pairs} * 8 > n) return false;
          size = head + 8 * static_cast<std::uint64_t>(pairs);
        }
        jumps.push_back(pc);
        break;
      }
      case Operands::Wide: {
        // Needs at least the opcode, the modified opcode and a two-byte index.
        if (std::uint64_t{pc} + 4 > n) return false;
        const std::uint8_t modified = b[pc + 1];
        if (modified == kIinc) {
          size = 6;
        } else if (operandsOf(modified) == Operands::Local && modified != kRet) {
          size = 4;
        } else {
          return false;
        }
        break;
      }
    }
    if (pc + size > n) return false;
    // The shift grows before the return is placed, so at[pc] is the return after its inserted
    // copy.
    if (place_ == Place::Returns && isReturn(op)) {
      shift += insertLength_;
      returns.push_back(pc);
      ++places_;
    }
    const std::int64_t now = pc + shift;
    at[pc] = static_cast<std::uint32_t>(now);
    // Padding follows the switch's new offset. Example: pc 1 (pad 2) moving to 4 (pad 3) adds 1 to
    // the shift of everything after.
    if (isSwitch(op)) shift += static_cast<std::int64_t>(3 - (now % 4)) - (3 - (pc % 4));
    pc += static_cast<std::uint32_t>(size);
  }
  // The new code must still fit the two-byte offsets used throughout.
  if (n + shift > 65535) return false;
  at[n] = static_cast<std::uint32_t>(n + shift);
  newLength_ = at[n];

  // Every target must be an instruction (or the code's end), and each short
  // branch must still reach.
  const auto target = [&](std::int64_t t) {
    if (t < 0 || t > n || at[static_cast<std::size_t>(t)] == kNone) return false;
    // The code at entry would make a loop back to offset 0 need a new frame.
    return !(place_ == Place::Entry && t == 0);
  };
  for (const std::uint32_t from : jumps) {
    const std::uint8_t op = b[from];
    if (isSwitch(op)) {
      const std::uint32_t pad = 3 - (from % 4);
      const std::uint8_t* p = b + from + 1 + pad;
      if (!target(std::int64_t{from} + static_cast<std::int32_t>(load32(p)))) return false;
      const bool table = op == kTableswitch;
      const std::uint32_t count = table ? static_cast<std::uint32_t>(static_cast<std::int32_t>(load32(p + 8)) -
                                                                     static_cast<std::int32_t>(load32(p + 4)) + 1)
                                        : load32(p + 4);
      const std::uint8_t* entries = p + (table ? 12 : 8);
      for (std::uint32_t k = 0; k < count; ++k) {
        const std::uint8_t* rel = table ? entries + 4 * std::size_t{k} : entries + 8 * std::size_t{k} + 4;
        if (!target(std::int64_t{from} + static_cast<std::int32_t>(load32(rel)))) return false;
      }
      continue;
    }
    const std::int64_t t = op == kGotoW ? std::int64_t{from} + static_cast<std::int32_t>(load32(b + from + 1))
                                        : std::int64_t{from} + static_cast<std::int16_t>(load16(b + from + 1));
    if (!target(t)) return false;
    // The distance is measured between new offsets, with labelAt_ for the target; goto_w carries
    // four bytes and needs no range check.
    if (op != kGotoW && !fitsShort(std::int64_t{labelAt_(static_cast<std::uint32_t>(t))} - at[from])) return false;
  }
  return true;
}

// The decoder's checks of the frames; at entry, also the form the first
// original frame takes after the new one (the smallest that fits, as for
// every frame that follows a computed one).
bool CodeSplice::checkFrames_(std::span<const std::uint8_t> table) {
  const auto& pool = cls_.constantPool();
  const auto& at = t_scratch.at;
  const Member& member = cls_.methods()[methodIndex_];
  auto& initial = t_scratch.initial;
  initial.clear();
  // The receiver of an instance method is the first local, typed by its class name.
  if ((member.access & access::kStatic) == 0) initial.push_back({7, 0, cls_.name()});
  forEachParameter(cls_.memberDescriptor(member), [&](std::string_view type) {
    switch (type[0]) {
      case 'J': initial.push_back({4, 0, {}}); break;
      case 'D': initial.push_back({3, 0, {}}); break;
      case 'F': initial.push_back({2, 0, {}}); break;
      // An object parameter is named without its leading L and trailing semicolon; an array keeps
      // its whole descriptor as the name.
      case 'L': initial.push_back({7, 0, type.substr(1, type.size() - 2)}); break;
      case '[': initial.push_back({7, 0, type}); break;
      default: initial.push_back({1, 0, {}}); break;
    }
  });
  // Count of locals in the current frame as types, not slots, tracked across frames so a removal
  // of more locals than exist is refused.
  std::size_t locals = initial.size();
  Cursor in(table.data(), 0, table.size(), cls_.name());
  auto& full = t_scratch.locals;
  auto& stack = t_scratch.stack;
  // The types are kept for the first frame at entry only; the others are
  // checked as they are read.
  bool keep = false;
  bool ok = true;
  const auto readType = [&](std::vector<Type>& into) {
    Type t;
    t.kind = in.u1("verification type");
    if (t.kind == 7) {
      t.value = in.u2("Object cpool_index");
      // Only the kept frame needs names to compare; className's own failure surfaces as a
      // ClassFileError caught in prepare().
      if (keep) {
        t.name = pool.className(t.value);
      } else if (!pool.usable(t.value) || pool.tag(t.value) != Tag::Class) {
        ok = false;
      }
    } else if (t.kind == 8) {
      t.value = in.u2("Uninitialized offset");
      // The offset must be an instruction start, since writeType_ remaps it through at[].
      if (t.value >= codeLength_ || at[t.value] == kNone) ok = false;
    } else if (t.kind > 8) {
      ok = false;
    }
    if (keep) into.push_back(t);
  };
  const std::uint16_t count = in.u2("number_of_entries");
  // Starting at -1 makes the first frame's offset its delta and each later one previous + delta +
  // 1.
  std::int64_t offset = -1;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t type = in.u1("frame_type");
    std::uint32_t delta = 0;
    // Only the first frame at entry is kept, because only its form may change.
    keep = place_ == Place::Entry && i == 0;
    full.clear();
    stack.clear();
    if (type <= 63) {
      delta = type;
    } else if (type <= 127) {
      delta = type - 64u;
      readType(stack);
    } else if (type <= 246) {
      return false;
    } else if (type == 247) {
      delta = in.u2("offset_delta");
      readType(stack);
    } else if (type <= 250) {
      delta = in.u2("offset_delta");
      // Removing more locals than the frame holds is refused.
      if (251u - type > locals) return false;
      locals -= 251u - type;
    } else if (type == 251) {
      delta = in.u2("offset_delta");
    } else if (type <= 254) {
      delta = in.u2("offset_delta");
      for (unsigned k = 0; k < type - 251u; ++k) readType(full);
      locals += type - 251u;
    } else {
      delta = in.u2("offset_delta");
      const std::uint16_t n = in.u2("number_of_locals");
      for (std::uint16_t k = 0; k < n; ++k) readType(full);
      const std::uint16_t s = in.u2("number_of_stack_items");
      for (std::uint16_t k = 0; k < s; ++k) readType(stack);
      locals = n;
    }
    if (!ok) return false;
    offset += std::int64_t{delta} + 1;
    // Each frame must fall on an instruction start inside the code.
    if (offset >= codeLength_ || at[static_cast<std::size_t>(offset)] == kNone) return false;
    if (place_ != Place::Entry || i != 0) continue;
    // The entry's new frame stands before this one; no frame may stand at 0.
    if (offset == 0) return false;
    // The new entry frame has the initial locals and an empty stack, so forms relative to the
    // initial frame stay valid; extended forms fall back to compact ones when the delta fits.
    if (type <= 63 || type == 251) {
      firstForm_ = 0;
    } else if (type <= 127 || type == 247) {
      firstForm_ = 64;
    } else if (type != 255) {
      firstForm_ = type;
    } else {
      // A full frame is re-expressed against the initial locals where it can be.
      const bool same = full == initial;
      const auto prefix = [&](const std::vector<Type>& shorter, const std::vector<Type>& longer) {
        return longer.size() > shorter.size() && longer.size() - shorter.size() <= 3 &&
               std::equal(shorter.begin(), shorter.end(), longer.begin());
      };
      if (same && stack.empty()) {
        firstForm_ = 0;
      } else if (same && stack.size() == 1) {
        firstForm_ = 64;
      } else if (stack.empty() && prefix(initial, full)) {
        firstForm_ = static_cast<std::uint8_t>(251 + full.size() - initial.size());
      } else if (stack.empty() && prefix(full, initial)) {
        // Example: initial locals 3 and full 1 give 251 - 2 = 249, a frame removing two locals.
        firstForm_ = static_cast<std::uint8_t>(251 - (initial.size() - full.size()));
      } else {
        firstForm_ = 255;
      }
    }
  }
  return in.pos() == table.size();
}

// Moves the offsets of a line, local-variable or type-annotation table into
// `out` (its copy; only checked when null); false where one is no
// instruction, as the decoding editor refuses.
bool CodeSplice::moveTable_(std::uint8_t kind, std::span<const std::uint8_t> body, std::uint8_t* out) const {
  // Line entries and local ranges map through at[] directly, not labelAt_, so before returns they
  // point at the return itself, past its inserted copy.
  const auto& at = t_scratch.at;
  const std::uint8_t* data = body.data();
  bool ok = true;
  // With a null out, no byte is written and the walk only checks.
  const auto store16 = [out](std::size_t pos, std::uint16_t v) {
    if (out != nullptr) detail::store16(out + pos, v);
  };
  const auto moveAt = [&](std::size_t pos) {
    const std::uint16_t old = load16(data + pos);
    // A line or annotation offset must be an instruction inside the code.
    if (old >= codeLength_ || at[old] == kNone) {
      ok = false;
      return;
    }
    store16(pos, static_cast<std::uint16_t>(at[old]));
  };
  const auto moveRange = [&](std::size_t pos) {
    const std::uint16_t start = load16(data + pos);
    // Ranges are start plus length; the end may be the code's end. Example: start 4, length 6 with
    // at[4] = 9 and at[10] = 19 writes 9 and 10.
    const std::uint32_t end = std::uint32_t{start} + load16(data + pos + 2);
    if (start > codeLength_ || end > codeLength_ || at[start] == kNone || at[end] == kNone) {
      ok = false;
      return;
    }
    store16(pos, static_cast<std::uint16_t>(at[start]));
    store16(pos + 2, static_cast<std::uint16_t>(at[end] - at[start]));
  };
  try {
    Cursor in(data, 0, body.size(), cls_.name());
    // Line entries are 4 bytes with the pc first; local entries are 10 bytes with start and length
    // first.
    if (kind == kLines) {
      const std::uint16_t count = in.u2("line_number_table_length");
      in.need(std::size_t{count} * 4, "line number table");
      for (std::uint16_t i = 0; i < count && ok; ++i) {
        moveAt(in.pos());
        in.skip(4, "line number entry");
      }
    } else if (kind == kLocals) {
      const std::uint16_t count = in.u2("local variable table length");
      in.need(std::size_t{count} * 10, "local variable table");
      for (std::uint16_t i = 0; i < count && ok; ++i) {
        moveRange(in.pos());
        in.skip(10, "local variable entry");
      }
    } else {
      // The type-annotation walk reports single offsets and ranges through the same two callbacks.
      walkCodeTypeAnnotations(in, "a type annotation", moveAt, moveRange);
    }
    // The table must be consumed exactly.
    return ok && in.pos() == body.size();
  } catch (const ClassFileError&) {
    return false;
  }
}

// Emits exactly newLength_ bytes. Unchanged runs are copied, and the insert is placed at entry or
// before each return. Each branch and switch is rebuilt with offsets recomputed from at[] and
// labelAt_.
void CodeSplice::writeCode_(std::span<const std::uint8_t> insert, std::vector<std::uint8_t>& out) const {
  const auto& at = t_scratch.at;
  const auto& jumps = t_scratch.jumps;
  const auto& returns = t_scratch.returns;
  const std::uint8_t* b = code_;
  const std::size_t start = out.size();
  out.resize(start + newLength_);
  std::uint8_t* o = out.data() + start;
  // The runs between the places that change are copied whole.
  std::uint32_t from = 0;
  std::size_t to = 0;
  const auto run = [&](std::uint32_t until) {
    std::copy(b + from, b + until, o + to);
    to += until - from;
    from = until;
  };
  const auto put = [&](const std::uint8_t* p, std::size_t n) {
    std::copy(p, p + n, o + to);
    to += n;
  };
  const auto rel = [&](std::uint32_t pc, std::int64_t target) {
    return static_cast<std::uint32_t>(
        static_cast<std::int32_t>(std::int64_t{labelAt_(static_cast<std::uint32_t>(target))} - at[pc]));
  };
  const auto put32 = [&](std::uint32_t v) {
    store32(o + to, v);
    to += 4;
  };
  // At entry the insert comes first; the original code then starts at insertLength_.
  if (place_ == Place::Entry) put(insert.data(), insert.size());
  std::size_t j = 0, r = 0;
  for (;;) {
    // Both lists are ascending, so they merge in code order; a return is never also a branch, so
    // the two never tie.
    const std::uint32_t jump = j < jumps.size() ? jumps[j] : kNone;
    const std::uint32_t ret = r < returns.size() ? returns[r] : kNone;
    if (jump == kNone && ret == kNone) break;
    // The run stops just before the return, and the return opcode itself is copied with the next
    // run.
    if (ret < jump) {
      run(ret);
      put(insert.data(), insert.size());
      ++r;
      continue;
    }
    ++j;
    run(jump);
    const std::uint8_t op = b[jump];
    // The opcode is written here so each branch form writes only its operands.
    o[to++] = op;
    if (op == kGotoW) {
      put32(rel(jump, std::int64_t{jump} + static_cast<std::int32_t>(load32(b + jump + 1))));
      from = jump + 5;
    } else if (!isSwitch(op)) {
      store16(o + to, static_cast<std::uint16_t>(
                          rel(jump, std::int64_t{jump} + static_cast<std::int16_t>(load16(b + jump + 1)))));
      to += 2;
      from = jump + 3;
    } else {
      // Padding is recomputed from the switch's new offset and zero-filled.
      const std::uint32_t newPad = 3 - (at[jump] % 4);
      for (std::uint32_t k = 0; k < newPad; ++k) o[to++] = 0;
      const std::uint8_t* p = b + jump + 1 + (3 - (jump % 4));
      put32(rel(jump, std::int64_t{jump} + static_cast<std::int32_t>(load32(p))));
      if (op == kTableswitch) {
        const auto low = static_cast<std::int32_t>(load32(p + 4));
        const auto high = static_cast<std::int32_t>(load32(p + 8));
        // Copies low and high unchanged; only the jump offsets are relative.
        put(p + 4, 8);
        const std::uint8_t* e = p + 12;
        for (std::int64_t k = low; k <= high; ++k, e += 4) {
          put32(rel(jump, std::int64_t{jump} + static_cast<std::int32_t>(load32(e))));
        }
        from = static_cast<std::uint32_t>(e - b);
      } else {
        const std::uint32_t pairs = load32(p + 4);
        put(p + 4, 4);
        const std::uint8_t* e = p + 8;
        for (std::uint32_t k = 0; k < pairs; ++k, e += 8) {
          // Match keys are copied; only each pair's offset is rewritten.
          put(e, 4);
          put32(rel(jump, std::int64_t{jump} + static_cast<std::int32_t>(load32(e + 4))));
        }
        from = static_cast<std::uint32_t>(e - b);
      }
    }
  }
  // Copies whatever follows the last change, or the whole code when nothing changes.
  run(codeLength_);
}

// Copies one verification type from p and advances p. The offset of tag 8 is remapped to the
// creating instruction's new position, and the pool index of tag 7 is copied as is.
void CodeSplice::writeType_(const std::uint8_t*& p, std::vector<std::uint8_t>& out) const {
  const std::uint8_t tag = *p++;
  out.push_back(tag);
  if (tag == 7) {
    putBytes(out, p, 2);
    p += 2;
  } else if (tag == 8) {
    put16(out, static_cast<std::uint16_t>(t_scratch.at[load16(p)]));
    p += 2;
  }
}

namespace {
// Skips one verification type.
void skipType(const std::uint8_t*& p) {
  // Tags 7 and 8 carry two more bytes; the others carry none.
  const std::uint8_t tag = *p++;
  if (tag == 7 || tag == 8) p += 2;
}

// Writes a frame type that holds its delta, compact + delta when it fits in 0..63, else the
// extended type with a two-byte delta.
void putDelta(std::vector<std::uint8_t>& out, std::uint8_t compact, std::uint8_t extended, std::uint32_t delta) {
  if (delta <= 63) {
    out.push_back(static_cast<std::uint8_t>(compact + delta));
  } else {
    out.push_back(extended);
    put16(out, static_cast<std::uint16_t>(delta));
  }
}
}  // namespace

// The frames at their new offsets, each in the form it was read with (a
// compact delta that grows past 63 takes the extended form), after the
// entry's new frame where there is one.
void CodeSplice::writeFrames_(std::span<const std::uint8_t> table, std::vector<std::uint8_t>& out) const {
  // The table was validated by checkFrames_, so it is read without bounds checks.
  const std::uint8_t* p = table.data();
  const std::uint16_t count = load16(p);
  p += 2;
  const bool entryFrame = newFrame_();
  // At entry on class files of version 50 or later, one more frame goes before the original ones.
  put16(out, static_cast<std::uint16_t>(count + (entryFrame ? 1 : 0)));
  std::int64_t previous = -1;
  // The entry frame's delta is insertLength_, placing it at the original code's start; later
  // deltas count from there.
  if (entryFrame) {
    putDelta(out, 0, 251, insertLength_);
    previous = insertLength_;
  }
  std::int64_t offset = -1;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t* frame = p;
    const std::uint8_t type = *p++;
    // Frame types above 127 carry a two-byte delta right after the type.
    std::uint32_t delta = type <= 63 ? type : type <= 127 ? type - 64u : load16(p);
    if (type > 127) p += 2;
    offset += std::int64_t{delta} + 1;
    // Frame offsets use labelAt_, so before returns a frame at a return moves to the start of its
    // inserted code.
    const std::uint32_t now = labelAt_(static_cast<std::uint32_t>(offset));
    delta = static_cast<std::uint32_t>(now - previous - 1);
    previous = now;
    // The first original frame after the entry frame takes the form chosen in checkFrames_; p is
    // then moved past its original bytes.
    if (entryFrame && i == 0) {
      writeFirstFrame_(frame, delta, out);
      p = frame;
      skipFrame_(p);
      continue;
    }
    // Example: a delta of 60 that grows to 65 is written as type 251 with a two-byte 65.
    if (type <= 63) {
      putDelta(out, 0, 251, delta);
    } else if (type <= 127) {
      putDelta(out, 64, 247, delta);
      writeType_(p, out);
    } else if (type == 247) {
      out.push_back(type);
      put16(out, static_cast<std::uint16_t>(delta));
      writeType_(p, out);
    } else {
      // Types 247 and up already hold a two-byte delta and keep their type; frames that remove
      // locals and type 251 carry no types.
      out.push_back(type);
      put16(out, static_cast<std::uint16_t>(delta));
      if (type >= 252 && type <= 254) {
        for (unsigned k = 0; k < type - 251u; ++k) writeType_(p, out);
      } else if (type == 255) {
        for (int list = 0; list < 2; ++list) {
          const std::uint16_t n = load16(p);
          putBytes(out, p, 2);
          p += 2;
          for (std::uint16_t k = 0; k < n; ++k) writeType_(p, out);
        }
      }
    }
  }
}

// Advances p past one frame of any valid type without writing.
void CodeSplice::skipFrame_(const std::uint8_t*& p) {
  const std::uint8_t type = *p++;
  if (type > 127) p += 2;
  if ((type >= 64 && type <= 127) || type == 247) {
    skipType(p);
  } else if (type >= 252 && type <= 254) {
    for (unsigned k = 0; k < type - 251u; ++k) skipType(p);
  } else if (type == 255) {
    for (int list = 0; list < 2; ++list) {
      const std::uint16_t n = load16(p);
      p += 2;
      for (std::uint16_t k = 0; k < n; ++k) skipType(p);
    }
  }
}

// The first original frame after the entry's new one, in the form chosen
// when prepared; its types are the ones it was read with.
void CodeSplice::writeFirstFrame_(const std::uint8_t* frame, std::uint32_t delta,
                                  std::vector<std::uint8_t>& out) const {
  // Collects pointers to the frame's local types so an addition form can write just the last ones.
  auto& locals = t_scratch.typesAt;
  locals.clear();
  const std::uint8_t* stack = nullptr;
  std::uint16_t stackCount = 0;
  const std::uint8_t type = *frame;
  // Types above 127 carry a two-byte delta, skipped here because the delta is given.
  const std::uint8_t* p = frame + (type > 127 ? 3 : 1);
  if ((type >= 64 && type <= 127) || type == 247) {
    stack = p;
    stackCount = 1;
  } else if (type >= 252 && type <= 254) {
    for (unsigned k = 0; k < type - 251u; ++k) {
      locals.push_back(p);
      skipType(p);
    }
  } else if (type == 255) {
    const std::uint16_t n = load16(p);
    p += 2;
    for (std::uint16_t k = 0; k < n; ++k) {
      locals.push_back(p);
      skipType(p);
    }
    stackCount = load16(p);
    p += 2;
    stack = p;
  }
  // Form 64 writes the one stack type; a full frame with one stack item also leaves stack at its
  // first type.
  const std::uint8_t form = firstForm_;
  if (form == 0) {
    putDelta(out, 0, 251, delta);
  } else if (form == 64) {
    putDelta(out, 64, 247, delta);
    writeType_(stack, out);
  } else if (form != 255) {
    out.push_back(form);
    put16(out, static_cast<std::uint16_t>(delta));
    if (form > 251) {
      // An addition form writes the last form - 251 locals, the ones beyond the initial locals; a
      // removal form writes none.
      for (std::size_t k = locals.size() - (form - 251u); k < locals.size(); ++k) {
        const std::uint8_t* t = locals[k];
        writeType_(t, out);
      }
    }
  } else {
    out.push_back(255);
    put16(out, static_cast<std::uint16_t>(delta));
    put16(out, static_cast<std::uint16_t>(locals.size()));
    for (const std::uint8_t* t : locals) writeType_(t, out);
    put16(out, stackCount);
    for (std::uint16_t k = 0; k < stackCount; ++k) writeType_(stack, out);
  }
}

// Version 50 and later verify by StackMapTable, so only those need a frame at the new start of the
// original code.
bool CodeSplice::newFrame_() const noexcept { return place_ == Place::Entry && cls_.majorVersion() >= 50; }

// Builds the whole member in scratch and hands a copy to the class. peak is added to max_stack,
// capped at 65535.
void CodeSplice::write(std::span<const std::uint8_t> insert, std::uint16_t peak) {
  auto& out = t_scratch.out;
  out.clear();
  // Room for the member plus one copy of the insert per place, so the output rarely grows.
  out.reserve(member_.size() + places_ * insertLength_ + 64);
  const std::uint8_t* in = member_.data();
  // Copies everything up to and including the Code attribute's name index.
  putBytes(out, in, codeAt_ + 2);  // up to the Code attribute's name
  const std::size_t lengthAt = out.size();
  put32(out, 0);
  // Both operands are promoted to int, so the sum cannot wrap before the cap.
  put16(out, static_cast<std::uint16_t>(std::min(65535, maxStack_ + peak)));
  putBytes(out, in + codeAt_ + 8, 2);  // max_locals
  put32(out, newLength_);
  writeCode_(insert, out);

  const std::uint16_t handlers = load16(in + tablesAt_);
  put16(out, handlers);
  for (std::uint16_t h = 0; h < handlers; ++h) {
    const std::uint8_t* e = in + tablesAt_ + 2 + std::size_t{h} * 8;
    // Start, end and handler move through labelAt_. A range ending at a return therefore leaves
    // out that return's inserted code, and a range starting at a return takes it in.
    for (int k = 0; k < 3; ++k) put16(out, static_cast<std::uint16_t>(labelAt_(load16(e + 2 * k))));
    putBytes(out, e + 6, 2);
  }
  // A frame at the entry is still needed when the method has no StackMapTable, so one is created.
  const bool addFrames = newFrame_() && !hasFrames_;
  const auto& attributes = t_scratch.attributes;
  put16(out, static_cast<std::uint16_t>(attributes.size() + (addFrames ? 1 : 0)));
  for (const auto& attribute : attributes) {
    // Copies the name index, 6 bytes before the body.
    putBytes(out, in + attribute.at - 6, 2);  // name index
    const std::size_t at = out.size();
    put32(out, 0);
    const auto body = member_.subspan(attribute.at, attribute.length);
    if (attribute.kind == kStackMap) {
      writeFrames_(body, out);
    } else {
      putBytes(out, body.data(), body.size());
      // The copied body is then rewritten in place; out.data() is taken after the copy, so growth
      // of the vector cannot leave it stale.
      moveTable_(attribute.kind, body, out.data() + at + 4);
    }
    // Lengths are written as zero and patched once the body is known.
    store32(out.data() + at, static_cast<std::uint32_t>(out.size() - at - 4));
  }
  if (addFrames) {
    put16(out, cls_.constantPool().addUtf8Bytes("StackMapTable"));
    const std::size_t at = out.size();
    put32(out, 0);
    put16(out, 1);
    putDelta(out, 0, 251, insertLength_);
    store32(out.data() + at, static_cast<std::uint32_t>(out.size() - at - 4));
  }
  // Patches the Code attribute's length and copies the member's remaining attributes unchanged.
  store32(out.data() + lengthAt, static_cast<std::uint32_t>(out.size() - lengthAt - 4));
  putBytes(out, in + codeEnd_, member_.size() - codeEnd_);
  // A copy is passed because out is reused by the next splice on this thread.
  cls_.replaceMember(true, methodIndex_, std::vector<std::uint8_t>(out.begin(), out.end()));
}

}  // namespace mg::classfile::detail
