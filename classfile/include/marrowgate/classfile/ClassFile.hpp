#pragma once
// A class file read into a model that indexes the bytes it came from. What is
// not edited is written back as the bytes that were read, so writing an
// unedited model returns the input exactly.

#include <marrowgate/classfile/ConstantPool.hpp>
#include <marrowgate/classfile/Error.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile {

namespace access {
inline constexpr std::uint16_t kPublic = 0x0001;
inline constexpr std::uint16_t kPrivate = 0x0002;
inline constexpr std::uint16_t kProtected = 0x0004;
inline constexpr std::uint16_t kStatic = 0x0008;
inline constexpr std::uint16_t kFinal = 0x0010;
inline constexpr std::uint16_t kSynchronized = 0x0020;
inline constexpr std::uint16_t kNative = 0x0100;
inline constexpr std::uint16_t kInterface = 0x0200;
inline constexpr std::uint16_t kAbstract = 0x0400;
inline constexpr std::uint16_t kSynthetic = 0x1000;
}  // namespace access

// A field or method: where it lies in the input, or the bytes that replace it.
struct Member {
  std::uint16_t access = 0;
  std::uint16_t nameIndex = 0;
  std::uint16_t descriptorIndex = 0;
  std::uint16_t attributeCount = 0;
  std::uint32_t start = 0;  // member_info span in the input (empty for added members)
  std::uint32_t end = 0;
  std::int32_t replacement = -1;  // index of bytes that replace the span, -1 if none
};

// A method's Code attribute as it will be written.
struct CodeView {
  std::uint16_t maxStack;
  std::uint16_t maxLocals;
  std::span<const std::uint8_t> code;
};

class ClassFile;

struct ReadResult;

class ClassFile {
 public:
  // Throw ClassFileError when the bytes are not a well-formed class file.
  static ClassFile read(std::span<const std::uint8_t> bytes);
  static ClassFile read(std::vector<std::uint8_t>&& bytes);
  // Never throw (but for running out of memory).
  static ReadResult tryRead(std::span<const std::uint8_t> bytes) noexcept;

  ClassFile(ClassFile&&) noexcept = default;
  ClassFile& operator=(ClassFile&&) noexcept = default;
  ClassFile(const ClassFile&) = delete;
  ClassFile& operator=(const ClassFile&) = delete;

  std::vector<std::uint8_t> write() const;
  void writeTo(std::vector<std::uint8_t>& out) const;  // appends
  bool edited() const noexcept;

  std::uint16_t minorVersion() const noexcept { return minor_; }
  std::uint16_t majorVersion() const noexcept { return major_; }
  std::uint16_t accessFlags() const noexcept { return access_; }
  std::uint16_t thisClassIndex() const noexcept { return thisClass_; }
  std::uint16_t superClassIndex() const noexcept { return superClass_; }
  // Internal name, for example java/lang/String.
  std::string_view name() const noexcept { return pool_.className_; }
  std::span<const std::uint16_t> interfaceIndexes() const noexcept { return interfaces_; }

  ConstantPool& constantPool() noexcept { return pool_; }
  const ConstantPool& constantPool() const noexcept { return pool_; }

  std::span<const Member> fields() const noexcept { return fields_; }
  std::span<const Member> methods() const noexcept { return methods_; }
  std::string_view memberName(const Member& m) const { return pool_.utf8Bytes(m.nameIndex); }
  std::string_view memberDescriptor(const Member& m) const { return pool_.utf8Bytes(m.descriptorIndex); }
  std::optional<std::size_t> findMethod(std::string_view name, std::string_view descriptor) const;
  std::optional<std::size_t> findField(std::string_view name, std::string_view descriptor) const;

  // The bytes of a member as they will be written (member_info).
  std::span<const std::uint8_t> memberBytes(const Member& m) const;
  // Empty for a method without code.
  std::optional<CodeView> code(const Member& method) const;
  // The bytes the model was read from.
  std::span<const std::uint8_t> input() const noexcept { return bytes_; }
  // Heap bytes the model holds beyond the input (indexes, edits).
  std::size_t overheadBytes() const noexcept;

  // Used by the edits: replace a member's bytes, or append a new member.
  void replaceMember(bool method, std::size_t index, std::vector<std::uint8_t> memberInfo);
  void addMember(bool method, Member member, std::vector<std::uint8_t> memberInfo);

  [[noreturn]] void fail(std::size_t offset, const std::string& problem) const;

 private:
  friend class ClassReader;
  ClassFile() = default;

  std::vector<std::uint8_t> bytes_;
  ConstantPool pool_;
  std::uint16_t minor_ = 0, major_ = 0, access_ = 0, thisClass_ = 0, superClass_ = 0;
  std::vector<std::uint16_t> interfaces_;
  std::vector<Member> fields_, methods_;
  std::uint32_t poolEnd_ = 0;          // access_flags
  std::uint32_t fieldsStart_ = 0;      // fields_count
  std::uint32_t attributesStart_ = 0;  // class attributes_count
  std::vector<std::vector<std::uint8_t>> replacements_;
};

// The non-throwing reader's answer: a model or the error text.
struct ReadResult {
  std::optional<ClassFile> classFile;
  std::string error;
  explicit operator bool() const noexcept { return classFile.has_value(); }
};

}  // namespace mg::classfile
