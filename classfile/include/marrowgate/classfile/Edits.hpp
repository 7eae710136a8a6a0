#pragma once
// Edits that keep every instruction's length and need no stack-map
// recomputation. Each answers with an EditResult: applied (with how many
// places changed) or refused with the reason; none throws ClassFileError.

#include <marrowgate/classfile/ClassFile.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace mg::classfile {

class EditResult {
 public:
  static EditResult applied(std::size_t changed) { return EditResult(changed, {}); }
  static EditResult refused(std::string reason) { return EditResult(0, std::move(reason)); }

  bool ok() const noexcept { return reason_.empty(); }
  explicit operator bool() const noexcept { return ok(); }
  // Constants, entries or methods changed (0 when nothing matched).
  std::size_t changed() const noexcept { return changed_; }
  const std::string& reason() const noexcept { return reason_; }

 private:
  EditResult(std::size_t changed, std::string reason) : changed_(changed), reason_(std::move(reason)) {}
  std::size_t changed_;
  std::string reason_;
};

// Strings: every CONSTANT_String whose text contains `fragment` (or equals
// `text`) is repointed to a Utf8 entry holding the new text. That covers ldc,
// ConstantValue and bootstrap arguments such as string-concatenation recipes
// (literal parts with \u0001 for each argument). Texts are standard UTF-8.
EditResult replaceInStrings(ClassFile& cls, std::string_view fragment, std::string_view replacement);
EditResult replaceString(ClassFile& cls, std::string_view text, std::string_view replacement);

// Numbers held in the constant pool (bitwise equal for float and double).
// Refused when the value is not in the pool but small enough that javac
// compiles it inline (iconst/bipush/sipush, fconst, lconst, dconst).
EditResult replaceInteger(ClassFile& cls, std::int32_t from, std::int32_t to);
EditResult replaceFloat(ClassFile& cls, float from, float to);
EditResult replaceLong(ClassFile& cls, std::int64_t from, std::int64_t to);
EditResult replaceDouble(ClassFile& cls, double from, double to);

// A member reference as instructions name it.
enum class RefKind : std::uint8_t { Field, Method, InterfaceMethod };
struct MemberRef {
  RefKind kind;
  std::string_view owner;  // internal name
  std::string_view name;
  std::string_view descriptor;
};

// Every field access or call of `from` in the class goes to `to` instead.
// Same descriptor and same kind only: a change of kind would change the
// instruction (invokevirtual to invokeinterface) and is refused.
EditResult redirectMember(ClassFile& cls, const MemberRef& from, const MemberRef& to);

// New members without attributes. A method must be native or abstract (the
// toolkit does not generate code); a clash with an existing member is refused.
EditResult addField(ClassFile& cls, std::uint16_t accessFlags, std::string_view name, std::string_view descriptor);
EditResult addMethod(ClassFile& cls, std::uint16_t accessFlags, std::string_view name, std::string_view descriptor);

// A static method called at the entry of a method: descriptor ()V, or
// (Ljava/lang/Object;)V which receives the receiver (null in a static method).
struct EntryCall {
  std::string_view owner;
  std::string_view name;
  std::string_view descriptor;
  bool ownerIsInterface = false;
};

// Inserts the call before the first instruction and moves every code offset
// the method holds. Refused: no code (abstract, native), code that would pass
// 65,535 bytes, an attribute inside Code the toolkit does not know, and the
// receiver form in a constructor.
EditResult insertEntryCall(ClassFile& cls, std::size_t methodIndex, const EntryCall& call);

}  // namespace mg::classfile
