// Redirecting member references and adding members.

#include <marrowgate/classfile/Edits.hpp>

#include "Bytes.hpp"

namespace mg::classfile {
namespace {

// Maps a reference kind to its constant pool tag. A value outside the three kinds falls through to
// Methodref.
Tag tagOf(RefKind kind) {
  switch (kind) {
    case RefKind::Field: return Tag::Fieldref;
    case RefKind::Method: return Tag::Methodref;
    case RefKind::InterfaceMethod: return Tag::InterfaceMethodref;
  }
  return Tag::Methodref;
}

// Text for messages: a field reads as owner.name:descriptor, e.g. a/B.x:I, and a method runs name
// and descriptor together, e.g. a/B.m(I)V.
std::string describe(const MemberRef& ref) {
  return std::string(ref.owner) + "." + std::string(ref.name) + std::string(ref.kind == RefKind::Field ? ":" : "") +
         std::string(ref.descriptor);
}

}  // namespace

// Rewrites each matching pool entry in place to name to's owner and name, so every instruction
// that names that entry follows without code being touched. Returns the count of entries changed,
// which is zero when none matched.
EditResult redirectMember(ClassFile& cls, const MemberRef& from, const MemberRef& to) {
  if (from.kind != to.kind) {
    return EditResult::refused("redirecting " + describe(from) + " to " + describe(to) +
                               " changes the kind of reference (" + std::string(tagName(tagOf(from.kind))) + " to " +
                               std::string(tagName(tagOf(to.kind))) + "), which changes the instruction");
  }
  // Only the owner and name may change, since a different descriptor changes what the instruction
  // pops and pushes.
  if (from.descriptor != to.descriptor) {
    return EditResult::refused("redirecting " + describe(from) + " to " + describe(to) + " changes the descriptor");
  }
  try {
    auto& pool = cls.constantPool();
    const Tag kind = tagOf(from.kind);
    const std::uint16_t count = pool.count();
    std::size_t changed = 0;
    // Pool indices start at 1. Entries for which usable is false, and entries of another tag, are
    // skipped.
    for (std::uint16_t i = 1; i < count; ++i) {
      if (!pool.usable(i) || pool.tag(i) != kind) continue;
      const RefInfo ref = pool.ref(i);
      const NameAndTypeInfo nat = pool.nameAndType(ref.nameAndTypeIndex);
      if (pool.className(ref.classIndex) != from.owner || pool.utf8Bytes(nat.nameIndex) != from.name ||
          pool.utf8Bytes(nat.descriptorIndex) != from.descriptor) {
        continue;
      }
      pool.setRef(i, pool.addClass(to.owner), pool.addNameAndType(to.name, to.descriptor));
      ++changed;
    }
    return EditResult::applied(changed);
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
}

namespace {

// Adds a member with no attributes. A malformed descriptor, a duplicate name and descriptor, or a
// method that would need code is refused before anything is written.
EditResult addMember(ClassFile& cls, bool method, std::uint16_t accessFlags, std::string_view name,
                     std::string_view descriptor) {
  const std::string what =
      std::string(cls.name()) + "." + std::string(name) + (method ? "" : ":") + std::string(descriptor);
  // A method descriptor starts with '(' and a field descriptor does not, so the first character
  // must agree with method.
  if (name.empty() || descriptor.empty() || (descriptor[0] == '(') != method) {
    return EditResult::refused(what + ": not a valid " + (method ? "method" : "field") + " name and descriptor");
  }
  if (method ? cls.findMethod(name, descriptor).has_value() : cls.findField(name, descriptor).has_value()) {
    return EditResult::refused(what + ": the class already has this " + (method ? "method" : "field"));
  }
  // No Code attribute is written, so only a native or abstract method can do without one.
  if (method && (accessFlags & (access::kNative | access::kAbstract)) == 0) {
    return EditResult::refused(what + ": a new method must be native or abstract (the toolkit does not generate code)");
  }
  if (method && (accessFlags & access::kAbstract) && !(cls.accessFlags() & access::kAbstract)) {
    return EditResult::refused(what + ": an abstract method needs an abstract class");
  }
  try {
    auto& pool = cls.constantPool();
    Member m;
    m.access = accessFlags;
    m.nameIndex = pool.addUtf8(name);
    m.descriptorIndex = pool.addUtf8(descriptor);
    // member_info layout: access flags, name index, descriptor index and an attributes count of 0,
    // as four u2 values.
    std::vector<std::uint8_t> info;
    detail::put16(info, m.access);
    detail::put16(info, m.nameIndex);
    detail::put16(info, m.descriptorIndex);
    detail::put16(info, 0);
    cls.addMember(method, m, std::move(info));
    return EditResult::applied(1);
  } catch (const ClassFileError& e) {
    return EditResult::refused(e.what());
  }
}

}  // namespace

EditResult addField(ClassFile& cls, std::uint16_t accessFlags, std::string_view name, std::string_view descriptor) {
  return addMember(cls, false, accessFlags, name, descriptor);
}

EditResult addMethod(ClassFile& cls, std::uint16_t accessFlags, std::string_view name, std::string_view descriptor) {
  return addMember(cls, true, accessFlags, name, descriptor);
}

}  // namespace mg::classfile
