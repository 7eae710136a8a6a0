#pragma once
// Two edits built on the code editor (Code.hpp): a call that sees every
// value a method returns, and a guard that skips a method's body.

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/Edits.hpp>

#include <cstddef>
#include <string_view>

namespace mg::classfile {

// Before every return, the value about to be returned goes through the
// static method owner.name (owner a class, not an interface), whose
// descriptor follows the return type: (I)I for int, boolean, byte, char and
// short, (J)J, (F)F, (D)D, (Ljava/lang/Object;)Ljava/lang/Object; for every
// reference type (with a checkcast back to the method's type), ()V for void.
// Constructors included. changed() is 1 for a method with a return, else 0.
EditResult insertExitCall(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view name);

// At the entry of the method, `if (owner.field) return <zero of its return
// type>;`, field a static boolean of a class. In a constructor the guard goes
// right after its super(...) or this(...) call; a constructor with more than
// one such call is refused.
EditResult insertEntryGuard(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view field);

}  // namespace mg::classfile
