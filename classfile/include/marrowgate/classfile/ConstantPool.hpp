#pragma once
// A class's constant pool as an index over the bytes it was read from. Edited
// and added entries live in a side buffer; everything else stays where it was
// read, so an untouched pool is written back by copying one slice.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile {

enum class Tag : std::uint8_t {
  Utf8 = 1,
  Integer = 3,
  Float = 4,
  Long = 5,
  Double = 6,
  Class = 7,
  String = 8,
  Fieldref = 9,
  Methodref = 10,
  InterfaceMethodref = 11,
  NameAndType = 12,
  MethodHandle = 15,
  MethodType = 16,
  Dynamic = 17,
  InvokeDynamic = 18,
  Module = 19,
  Package = 20,
};

// "Utf8", "Methodref", ... for messages.
std::string_view tagName(Tag tag) noexcept;

struct RefInfo {
  std::uint16_t classIndex;
  std::uint16_t nameAndTypeIndex;
};
struct NameAndTypeInfo {
  std::uint16_t nameIndex;
  std::uint16_t descriptorIndex;
};
struct MethodHandleInfo {
  std::uint8_t kind;
  std::uint16_t referenceIndex;
};
struct DynamicInfo {
  std::uint16_t bootstrapIndex;
  std::uint16_t nameAndTypeIndex;
};

class ClassFile;

class ConstantPool {
 public:
  // constant_pool_count: one more than the last usable index.
  std::uint16_t count() const noexcept { return static_cast<std::uint16_t>(offsets_.size()); }
  // True for 1..count-1, except the unusable slot after a Long or Double.
  bool usable(std::uint16_t index) const noexcept {
    return index != 0 && index < offsets_.size() && offsets_[index] != kUnusable;
  }
  // Throw ClassFileError when the index is unusable or of another kind.
  Tag tag(std::uint16_t index) const;
  void expect(std::uint16_t index, Tag tag) const;

  // Raw modified UTF-8 bytes of a Utf8 entry (class names, descriptors: no decoding needed).
  std::string_view utf8Bytes(std::uint16_t index) const {
    // Inline for a Utf8 entry (names and descriptors are read all the time);
    // anything else goes to the checked path, which throws.
    if (usable(index)) {
      const auto off = offsets_[index];
      const std::uint8_t* e = (off & kInExtra) ? extra_.data() + (off & ~kInExtra) : input_ + off;
      if (e[0] == static_cast<std::uint8_t>(Tag::Utf8)) {
        return {reinterpret_cast<const char*>(e + 3), static_cast<std::size_t>((e[1] << 8) | e[2])};
      }
    }
    return checkedUtf8Bytes_(index);
  }
  // Decoded to standard UTF-8; throws on malformed bytes.
  std::string utf8(std::uint16_t index) const;
  std::int32_t integerValue(std::uint16_t index) const;
  float floatValue(std::uint16_t index) const;
  std::int64_t longValue(std::uint16_t index) const;
  double doubleValue(std::uint16_t index) const;
  // Class, String, MethodType, Module, Package: the Utf8 index they name.
  std::uint16_t utf8IndexOf(std::uint16_t index) const;
  // Internal name of a Class entry.
  std::string_view className(std::uint16_t index) const;
  RefInfo ref(std::uint16_t index) const;  // Fieldref, Methodref, InterfaceMethodref
  NameAndTypeInfo nameAndType(std::uint16_t index) const;
  MethodHandleInfo methodHandle(std::uint16_t index) const;
  DynamicInfo dynamic(std::uint16_t index) const;  // Dynamic, InvokeDynamic

  // Add-or-reuse: an equal existing entry is returned instead of a new one.
  // Throw ClassFileError when the pool is full (65,535 slots).
  std::uint16_t addUtf8(std::string_view utf8);
  std::uint16_t addUtf8Bytes(std::string_view modifiedUtf8);
  std::uint16_t addInteger(std::int32_t value);
  std::uint16_t addFloat(float value);
  std::uint16_t addLong(std::int64_t value);
  std::uint16_t addDouble(double value);
  std::uint16_t addClass(std::string_view internalName);
  std::uint16_t addString(std::string_view utf8);
  std::uint16_t addNameAndType(std::string_view name, std::string_view descriptor);
  std::uint16_t addRef(Tag kind, std::string_view owner, std::string_view name, std::string_view descriptor);
  std::uint16_t addMethodType(std::string_view descriptor);

  // In-place rewrites of one entry (same tag, same size).
  void setStringUtf8(std::uint16_t stringIndex, std::uint16_t utf8Index);
  void setInteger(std::uint16_t index, std::int32_t value);
  void setFloat(std::uint16_t index, float value);
  void setLong(std::uint16_t index, std::int64_t value);
  void setDouble(std::uint16_t index, double value);
  void setRef(std::uint16_t index, std::uint16_t classIndex, std::uint16_t nameAndTypeIndex);

  bool edited() const noexcept { return !extra_.empty(); }
  // Bytes of the entry at index (tag first).
  std::string_view entryBytes(std::uint16_t index) const;

 private:
  friend class ClassFile;
  friend class ClassReader;

  static constexpr std::uint32_t kInExtra = 0x80000000u;
  static constexpr std::uint32_t kUnusable = 0xFFFFFFFFu;

  const std::uint8_t* entry(std::uint16_t index) const;
  std::string_view checkedUtf8Bytes_(std::uint16_t index) const;
  [[noreturn, gnu::noinline, gnu::cold]] void failUnusable_(std::uint16_t index) const;
  std::uint8_t* mutableEntry(std::uint16_t index);
  std::uint16_t findOrAdd(const std::uint8_t* bytes, std::size_t size, bool wide);
  void buildIndex();
  void indexEntry(std::uint16_t index);
  [[noreturn]] void fail(std::uint16_t index, const std::string& problem) const;

  const std::uint8_t* input_ = nullptr;
  std::vector<std::uint32_t> offsets_;  // per slot: offset in input, or kInExtra|offset in extra_
  std::vector<std::uint8_t> extra_;
  // Open addressing over the entries' bytes, built after the first few
  // look-ups: slot -> pool index, 0 for empty. Dropped when an entry is
  // rewritten in place.
  std::vector<std::uint16_t> index_;
  std::uint32_t searches_ = 0;  // look-ups made without the index
  static constexpr std::size_t kRecent = 64;
  struct Recent {
    std::uint32_t hash = 0;
    std::uint16_t index = 0;  // 0: none
  };
  std::array<Recent, kRecent> recent_{};  // recent look-ups by hash
  std::uint16_t remember_(std::uint32_t hash, std::uint16_t index) noexcept;
  std::uint16_t searchRead_(const std::uint8_t* bytes, std::size_t size) const noexcept;
  std::uint16_t searchReadGrouped_(const std::uint8_t* bytes, std::size_t size);
  // The entries read by group (made on the first search): Utf8 entries by
  // length modulo kUtf8Groups, the others by tag; group g is
  // byGroup_[groupStarts_[g] .. groupStarts_[g + 1]).
  static constexpr std::size_t kUtf8Groups = 32;
  static constexpr std::size_t kGroups = kUtf8Groups + 21;  // tags are 1..20
  std::vector<std::uint16_t> byGroup_;
  std::array<std::uint16_t, kGroups + 1> groupStarts_{};
  bool grouped_ = false;
  bool rewritten_ = false;
  std::uint16_t readCount_ = 0;  // constant_pool_count as read  // an entry read from the input was rewritten in place
  // The answers to the last few addRef and addClass calls, checked against
  // the entries' text; cleared when an entry is rewritten.
  static constexpr std::size_t kRemembered = 8;
  std::array<std::uint16_t, kRemembered> refs_{}, classes_{};
  std::uint8_t nextRef_ = 0, nextClass_ = 0;
  std::string_view className_;  // into the input, for messages
};

}  // namespace mg::classfile
