/*
 * Holds a read class as its input bytes plus the offsets of its parts, and writes it back by
 * copying untouched slices around what was changed. Replaced and added members live in
 * replacements_, reached through each Member's replacement index, while added or rewritten
 * constants live in the pool's extra_ buffer. writeTo chooses how to emit the pool, copies the
 * header, emits each member through memberBytes and copies the class attributes, so an unedited
 * class comes out as a single copy of its input.
 */
#include <marrowgate/classfile/ClassFile.hpp>

#include "Bytes.hpp"

namespace mg::classfile {

using detail::put16;
using detail::putBytes;

// True once the pool's extra_ holds any bytes or any member has a buffer of its own; only when
// false does writeTo copy the input whole.
bool ClassFile::edited() const noexcept { return pool_.edited() || !replacements_.empty(); }

std::vector<std::uint8_t> ClassFile::write() const {
  std::vector<std::uint8_t> out;
  writeTo(out);
  return out;
}

// A non-negative replacement selects the member's own buffer, otherwise the member is its slice
// [start, end) of the input; added members have no slice and always take the first branch.
std::span<const std::uint8_t> ClassFile::memberBytes(const Member& m) const {
  if (m.replacement >= 0) return replacements_[static_cast<std::size_t>(m.replacement)];
  return std::span<const std::uint8_t>(bytes_).subspan(m.start, m.end - m.start);
}

void ClassFile::writeTo(std::vector<std::uint8_t>& out) const {
  const std::uint8_t* in = bytes_.data();
  if (!edited()) {
    putBytes(out, in, bytes_.size());
    return;
  }
  // An upper bound: the original bytes still count the members whose replacements are added on
  // top.
  std::size_t size = bytes_.size() + pool_.extra_.size();
  for (const auto& r : replacements_) size += r.size();
  out.reserve(out.size() + size);

  putBytes(out, in, 8);  // magic and version
  if (pool_.edited() && !pool_.rewritten_) {
    // Entries were only added: they follow the pool read, in order.
    put16(out, pool_.count());
    // Byte 10 is past magic, version and the old count, so only the count differs from the input.
    putBytes(out, in + 10, poolEnd_ - 10);
    putBytes(out, pool_.extra_.data(), pool_.extra_.size());
  } else if (pool_.edited()) {
    put16(out, pool_.count());
    for (std::uint16_t i = 1; i < pool_.count(); ++i) {
      if (!pool_.usable(i)) continue;
      const auto e = pool_.entryBytes(i);
      putBytes(out, reinterpret_cast<const std::uint8_t*>(e.data()), e.size());
    }
  } else {
    putBytes(out, in + 8, poolEnd_ - 8);
  }
  putBytes(out, in + poolEnd_, fieldsStart_ - poolEnd_);  // access, this, super, interfaces
  for (const auto* members : {&fields_, &methods_}) {
    // Counts are written fresh because addMember may have grown either list.
    put16(out, static_cast<std::uint16_t>(members->size()));
    for (const auto& m : *members) {
      const auto b = memberBytes(m);
      putBytes(out, b.data(), b.size());
    }
  }
  // attributesStart_ marks the class's attributes_count, so the class attributes go out unchanged.
  putBytes(out, in + attributesStart_, bytes_.size() - attributesStart_);
}

std::optional<CodeView> ClassFile::code(const Member& method) const {
  const auto bytes = memberBytes(method);
  // Position 6 is past access_flags, name_index and descriptor_index; offsets in errors count from
  // the member's start, not the class's.
  detail::Cursor in(bytes.data(), 6, bytes.size(), name());
  const std::uint16_t count = in.u2("attributes_count");
  for (std::uint16_t a = 0; a < count; ++a) {
    const std::uint16_t nameIndex = in.u2("attribute_name_index");
    const std::uint32_t length = in.u4("attribute_length");
    in.need(length, "attribute");
    if (pool_.utf8Bytes(nameIndex) == "Code") {
      CodeView view{};
      view.maxStack = in.u2("max_stack");
      view.maxLocals = in.u2("max_locals");
      const std::uint32_t codeLength = in.u4("code_length");
      in.need(codeLength, "code");
      // The span points into the member's current bytes, the input or its buffer, and covers only
      // the instructions, not the exception table or nested attributes.
      view.code = bytes.subspan(in.pos(), codeLength);
      return view;
    }
    in.skip(length, "attribute");
  }
  return std::nullopt;
}

std::optional<std::size_t> ClassFile::findMethod(std::string_view name, std::string_view descriptor) const {
  for (std::size_t i = 0; i < methods_.size(); ++i) {
    if (memberName(methods_[i]) == name && memberDescriptor(methods_[i]) == descriptor) return i;
  }
  return std::nullopt;
}

std::optional<std::size_t> ClassFile::findField(std::string_view name, std::string_view descriptor) const {
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (memberName(fields_[i]) == name && memberDescriptor(fields_[i]) == descriptor) return i;
  }
  return std::nullopt;
}

std::size_t ClassFile::overheadBytes() const noexcept {
  // Capacities rather than sizes, so reserved space is counted; the input bytes themselves are
  // not.
  std::size_t n = pool_.offsets_.capacity() * sizeof(std::uint32_t) + pool_.extra_.capacity() +
                  pool_.index_.capacity() * sizeof(std::uint16_t) + pool_.byGroup_.capacity() * sizeof(std::uint16_t) +
                  interfaces_.capacity() * sizeof(std::uint16_t) +
                  (fields_.capacity() + methods_.capacity()) * sizeof(Member) +
                  replacements_.capacity() * sizeof(std::vector<std::uint8_t>);
  for (const auto& r : replacements_) n += r.capacity();
  return n;
}

void ClassFile::replaceMember(bool method, std::size_t index, std::vector<std::uint8_t> memberInfo) {
  auto& m = (method ? methods_ : fields_).at(index);
  // Replacing the same member again reuses its slot, so each member owns at most one buffer.
  if (m.replacement >= 0) {
    replacements_[static_cast<std::size_t>(m.replacement)] = std::move(memberInfo);
  } else {
    // An edit usually goes into every method: one allocation for the list.
    if (replacements_.empty()) replacements_.reserve(methods_.size());
    m.replacement = static_cast<std::int32_t>(replacements_.size());
    replacements_.push_back(std::move(memberInfo));
  }
}

void ClassFile::addMember(bool method, Member member, std::vector<std::uint8_t> memberInfo) {
  auto& members = method ? methods_ : fields_;
  // The member count is written as a u2, so 65,535 is the most either list can hold.
  if (members.size() >= 0xFFFF) fail(0, std::string("class already has 65,535 ") + (method ? "methods" : "fields"));
  member.start = member.end = 0;
  member.replacement = static_cast<std::int32_t>(replacements_.size());
  replacements_.push_back(std::move(memberInfo));
  members.push_back(member);
}

void ClassFile::fail(std::size_t offset, const std::string& problem) const {
  throw ClassFileError(std::string(name()), offset, problem);
}

}  // namespace mg::classfile
