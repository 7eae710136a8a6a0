#pragma once
// The code a behaviour hook puts into a game's method: calls to the static
// natives of the loader's dispatch class, which the loader defines in the
// hooked class's own class loader (so the hooked class resolves it, and a
// hook's FindClass sees what the game sees). The hooked class gains no
// member: only instructions and constants.
//
// How values travel, both ways the same: every argument of kind int
// (boolean, byte, char, short, int) or long goes as a long (i2l); float or
// double as a double (f2d); every reference or array as an Object. On the way
// back: l2i, then i2b, i2c, i2s for byte, char, short and the low bit for
// boolean; d2f; a checkcast to the declared type (none for Object). A call
// native takes the site (an int the loader gives out), the receiver (null in
// a static method, before super() in a constructor and for a static call),
// then the longs, the doubles and the references, each in parameter order:
//   c<P><Q><R>(ILjava/lang/Object;J..D..Ljava/lang/Object;..)I
// with P, Q, R the counts (each at most kDirectPerKind); a method with more
// of one kind passes all three kinds in arrays (null for an empty kind):
//   cw(ILjava/lang/Object;[J[D[Ljava/lang/Object;)I
// It answers kGoOn, kGoOnReplaced (then aJ(I)J, aD(I)D or
// aL(I)Ljava/lang/Object; give the argument of parameter index i, 0 for the
// first parameter and the receiver not counted, asked for every parameter in
// order) or kHandled (an entry hook cancelled, a redirect gave the result:
// rJ()J, rD()D or rL()Ljava/lang/Object; by the return type, none for void).
// handled()Z tells kGoOnReplaced from kHandled after a non-zero answer, so
// the hot path needs one compare. Without parameters there is nothing to
// replace: any non-zero answer is kHandled and handled()Z is not asked (an
// entry hook that cannot cancel ignores the answer).
// An exit native takes the value about to be returned, the receiver (null
// in a static method) and the site, and answers the value to return:
//   xJ(JLjava/lang/Object;I)J  xD(DLjava/lang/Object;I)D
//   xL(Ljava/lang/Object;Ljava/lang/Object;I)Ljava/lang/Object;
//   xV(Ljava/lang/Object;I)V
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "marrowgate/classfile/ClassFile.hpp"
#include "marrowgate/classfile/Code.hpp"
#include "marrowgate/classfile/Edits.hpp"

namespace mg::transform {

// Not inline, so that the library does not export it.
constexpr std::string_view kDispatchClass = "marrowgate/dispatch/Hooks";
inline constexpr std::size_t kDirectPerKind = 6;

// A call native's answer (an int in the code, so constants, not enumerators).
using CallAnswer = std::int32_t;
inline constexpr CallAnswer kGoOn = 0, kGoOnReplaced = 1, kHandled = 2;

// How one parameter (or a return value) travels.
enum class ValueKind : std::uint8_t { Long, Double, Reference, Void };

struct Parameter {
  char type = 'I';  // JNI letter: Z B C S I J F D, L for objects and arrays
  ValueKind kind = ValueKind::Long;
  std::string_view descriptor;  // as the method descriptor writes it
  std::uint16_t slot = 0;       // local variable of the hooked method (entry hooks)
  std::uint16_t indexInKind = 0;
};

struct ParameterLayout {
  std::vector<Parameter> parameters;
  Parameter result;  // the return type; kind Void for void
  std::size_t longs = 0, doubles = 0, references = 0;
  bool wide() const noexcept {
    return longs > kDirectPerKind || doubles > kDirectPerKind || references > kDirectPerKind;
  }
};

// `descriptor` must be valid (the loader checks names before it gets here).
// Slots start at 1 for an instance method, 0 for a static one.
ParameterLayout layoutOf(std::string_view descriptor, bool isStatic);

// The call native's name and descriptor for a layout.
std::string callNativeName(const ParameterLayout& layout);
std::string callNativeDescriptor(const ParameterLayout& layout);

// Edits of one decoded method, applied in this order so that each sees only
// the original code: insertExitHook, redirectCall (highest item first, so the
// items of the earlier calls stay where they are), insertEntryHook; then
// MethodCode::commit.

// Before every return: the value passes through the site's exit native.
// Refused in an instance method that stores into its receiver's slot.
classfile::EditResult insertExitHook(classfile::MethodCode& code, classfile::ClassFile& cls, std::int32_t site);

// The invoke instructions of `owner.name(descriptor)` in bytecode order
// (items of `code`); none for <init> and invokedynamic.
std::vector<std::size_t> matchingCalls(const classfile::MethodCode& code, const classfile::ClassFile& cls,
                                       std::string_view owner, std::string_view name, std::string_view descriptor);
// The call at `item` asks the site first: kGoOn makes it, kGoOnReplaced makes
// it with the arguments the hooks gave, kHandled skips it and leaves the
// hooks' result where its result would be. The receiver and arguments wait
// in new locals past the method's own; what lies below them on the operand
// stack stays. Refused for an item that is no call, or calls <init>.
classfile::EditResult redirectCall(classfile::MethodCode& code, classfile::ClassFile& cls, std::size_t item,
                                   std::int32_t site);

// At the method's entry (in a constructor before its super() call, with a
// null receiver): kGoOnReplaced stores the given arguments into their
// locals; kHandled returns the hooks' result, only when `cancellable`
// (refused in a constructor, which must call super() before it returns).
classfile::EditResult insertEntryHook(classfile::MethodCode& code, classfile::ClassFile& cls, std::int32_t site,
                                      bool cancellable);

}  // namespace mg::transform
