// Reads and checks a class file in one pass over its bytes, recording where
// each part lies. Every read is bounded; every index is checked for range and
// kind, so the edits and the writer can trust the model.

#include <marrowgate/classfile/ClassFile.hpp>

#include "Bytes.hpp"
#include "ConstantSize.hpp"

#include <array>
#include <cstring>

namespace mg::classfile {

using detail::Cursor;
using detail::load16;

namespace {
constexpr std::uint32_t kMagic = 0xCAFEBABE;
constexpr std::uint16_t kFirstMajor = 45;
// JDK 26. Later versions may bring constant kinds this reader does not know.
constexpr std::uint16_t kLastMajor = 70;
// Kept a little below what u4 offsets can address, so offset arithmetic never wraps.
constexpr std::size_t kMaxClassBytes = 0x7FFFFFFF;

// Compares raw bytes with a NUL-terminated literal; the length test comes first so memcmp never
// reads past either side.
bool equals(std::string_view bytes, const char* literal) {
  return bytes.size() == std::strlen(literal) && std::memcmp(bytes.data(), literal, bytes.size()) == 0;
}
}  // namespace

// Fills a ClassFile's fields directly while checking its bytes, writing the pool's offsets_ and
// the start of every part that writeTo later copies; it lives only for one read.
class ClassReader {
 public:
  explicit ClassReader(ClassFile& cls) : cls_(cls), pool_(cls.pool_), data_(cls.bytes_.data()) {}

  // Order matters: the pool's offsets must exist before any index is checked, and cross-references
  // inside the pool are checked last because Dynamic and InvokeDynamic entries need
  // bootstrapCount_, known only after the class attributes at the end of the file.
  void run() {
    const std::size_t size = cls_.bytes_.size();
    // Besides keeping arithmetic from wrapping, this keeps every input offset below kInExtra, so
    // an offset read from the input is never mistaken for a side-buffer offset or kUnusable.
    if (size > kMaxClassBytes) {
      // The class name is empty here because this_class has not been read.
      throw ClassFileError({}, 0, "class file of " + std::to_string(size) + " bytes is too large");
    }
    Cursor in(data_, 0, size, {});
    if (in.u4("magic") != kMagic) in.failAt(0, "not a class file (magic is not 0xCAFEBABE)");
    cls_.minor_ = in.u2("minor_version");
    cls_.major_ = in.u2("major_version");
    // The error points at byte 6, the major_version field; for example 71.0 is refused because 71
    // is past kLastMajor.
    if (cls_.major_ < kFirstMajor || cls_.major_ > kLastMajor) {
      in.failAt(6, "class file version " + std::to_string(cls_.major_) + "." + std::to_string(cls_.minor_) +
                       " is outside " + std::to_string(kFirstMajor) + ".." + std::to_string(kLastMajor));
    }
    readPool(in);
    cls_.poolEnd_ = static_cast<std::uint32_t>(in.pos());

    cls_.access_ = in.u2("access_flags");
    const std::size_t thisAt = in.pos();
    cls_.thisClass_ = in.u2("this_class");
    checkKind(in, thisAt, cls_.thisClass_, Tag::Class, "this_class");
    // A Class entry is its tag then a u2 name index, hence the +1; that index is checked only
    // later, but utf8Bytes throws through its checked path for anything but a usable Utf8.
    const auto nameIndex = load16(entryAt(cls_.thisClass_) + 1);
    // A view into the input, in modified UTF-8, used by every later error message.
    pool_.className_ = pool_.utf8Bytes(nameIndex);
    in.setClassName(pool_.className_);
    const std::size_t superAt = in.pos();
    cls_.superClass_ = in.u2("super_class");
    // A super_class of 0 is let through as a class without a superclass.
    if (cls_.superClass_ != 0) checkKind(in, superAt, cls_.superClass_, Tag::Class, "super_class");
    const std::uint16_t interfaceCount = in.u2("interfaces_count");
    // Checked before resize so a large interfaces_count fails before allocating.
    in.need(std::size_t{interfaceCount} * 2, "interfaces");
    cls_.interfaces_.resize(interfaceCount);
    for (auto& index : cls_.interfaces_) {
      const std::size_t at = in.pos();
      index = in.u2("interface");
      checkKind(in, at, index, Tag::Class, "interface");
    }

    // writeTo copies [poolEnd_, fieldsStart_) as access flags, this, super and interfaces.
    cls_.fieldsStart_ = static_cast<std::uint32_t>(in.pos());
    readMembers(in, cls_.fields_, false);
    readMembers(in, cls_.methods_, true);

    cls_.attributesStart_ = static_cast<std::uint32_t>(in.pos());
    const std::uint16_t attributeCount = in.u2("attributes_count");
    for (std::uint16_t i = 0; i < attributeCount; ++i) readClassAttribute(in);
    // The class must end exactly at its last attribute; trailing bytes are refused.
    if (in.pos() != size) {
      in.fail(std::to_string(size - in.pos()) + " bytes follow the end of the class");
    }
    checkPoolReferences(in);
  }

 private:
  // Valid only during reading, when every entry still lies in the input, and only for a usable
  // index, since kUnusable added to data_ points nowhere.
  const std::uint8_t* entryAt(std::uint16_t index) const { return data_ + pool_.offsets_[index]; }
  Tag tagAt(std::uint16_t index) const { return static_cast<Tag>(*entryAt(index)); }

  // The usable test comes first so tagAt is never reached with slot 0, an out-of-range index or
  // the slot after a Long or Double.
  void checkKind(const Cursor& in, std::size_t at, std::uint16_t index, Tag want, std::string_view what) const {
    if (!pool_.usable(index)) {
      in.failAt(at, std::string(what) + " index " + std::to_string(index) + " is not a usable constant (count " +
                        std::to_string(pool_.offsets_.size()) + ")");
    }
    if (tagAt(index) != want) {
      in.failAt(at, std::string(what) + " index " + std::to_string(index) + " is " +
                        std::string(tagName(tagAt(index))) + ", expected " + std::string(tagName(want)));
    }
  }

  void readPool(Cursor& in) {
    const std::size_t countAt = in.pos();
    const std::uint16_t count = in.u2("constant_pool_count");
    // A count of 1 is an empty pool; 0 cannot describe one.
    if (count == 0) in.failAt(countAt, "constant_pool_count is 0");
    // The smallest entry takes 3 bytes: refuse absurd counts before allocating.
    if ((std::size_t{count} - 1) * 3 > in.left()) {
      // Example: a count of 1,000 needs at least 999 × 3 = 2,997 bytes, so with 100 left it fails
      // here before offsets_ grows.
      in.failAt(countAt, "constant_pool_count " + std::to_string(count) + " cannot fit in the " +
                             std::to_string(in.left()) + " bytes left");
    }
    auto& offsets = pool_.offsets_;
    offsets.resize(count);
    pool_.readCount_ = count;
    // Slot 0 is never a constant.
    offsets[0] = ConstantPool::kUnusable;
    // On failure the checked loop starts again from the same position and overwrites any offsets
    // already written.
    if (readPoolQuickly(in, count)) return;
    for (std::uint32_t i = 1; i < count; ++i) {
      const std::size_t at = in.pos();
      offsets[i] = static_cast<std::uint32_t>(at);
      const std::uint8_t tag = in.u1("constant tag");
      const Tag kind = static_cast<Tag>(tag);
      // For Utf8 the body is its u2 length, already consumed; every other kind has a fixed size.
      const std::size_t body = kind == Tag::Utf8 ? in.u2("Utf8 length") : detail::fixedBodySize(kind);
      // A body size of 0 marks a tag with no fixed size, which for anything but Utf8 means an
      // unknown tag.
      if (body == 0 && kind != Tag::Utf8) {
        in.failAt(at, "constant " + std::to_string(i) + " has unknown tag " + std::to_string(tag));
      }
      // Example: with count 5, a Long at index 4 would need slot 5, which does not exist.
      if ((kind == Tag::Long || kind == Tag::Double) && i + 1 >= count) {
        in.failAt(at, "constant " + std::to_string(i) + " (" + std::string(tagName(kind)) +
                          ") needs two slots but is the last entry");
      }
      // The test comes first so the message string is built only when need is about to throw.
      if (body > in.left()) {
        in.need(body, "constant " + std::to_string(i) + " (" + std::string(tagName(kind)) + ")");
      }
      in.skip(body, "constant");
      if (kind == Tag::Long || kind == Tag::Double) {
        // The second slot of a Long or Double is marked so usable() refuses it.
        offsets[++i] = ConstantPool::kUnusable;
      }
    }
  }

  // The pool of a well-formed class in one tight loop; false (the cursor
  // untouched) at anything the checked loop must word.
  bool readPoolQuickly(Cursor& in, std::uint16_t count) {
    // Built at compile time; a zero marks a tag without a fixed size, unknown tags and Utf8 alike.
    static constexpr auto kBodies = [] {
      std::array<std::uint8_t, 256> sizes{};
      for (int tag = 0; tag < 256; ++tag) {
        sizes[static_cast<std::size_t>(tag)] = static_cast<std::uint8_t>(detail::fixedBodySize(static_cast<Tag>(tag)));
      }
      return sizes;
    }();
    auto* offsets = pool_.offsets_.data();
    std::size_t at = in.pos();
    const std::size_t end = in.end();
    for (std::uint32_t i = 1; i < count; ++i) {
      // The smallest entry is 3 bytes, and this also keeps the Utf8 length at at+1 and at+2 inside
      // the buffer.
      if (end - at < 3) return false;
      const std::uint8_t tag = data_[at];
      std::size_t body = kBodies[tag];
      if (tag == static_cast<std::uint8_t>(Tag::Utf8)) {
        // Body includes the two length bytes: a Utf8 "Code" is 01 00 04 plus four bytes, so body
        // is 6 and the entry 7.
        body = 2 + load16(data_ + at + 1);
      } else if (body == 0) {
        return false;
      }
      // The body must fit in what follows the tag byte.
      if (body > end - at - 1) return false;
      offsets[i] = static_cast<std::uint32_t>(at);
      at += 1 + body;
      if (tag == static_cast<std::uint8_t>(Tag::Long) || tag == static_cast<std::uint8_t>(Tag::Double)) {
        if (i + 1 >= count) return false;
        offsets[++i] = ConstantPool::kUnusable;
      }
    }
    // The cursor moves only when the whole pool was read.
    in.skip(at - in.pos(), "constant pool");
    return true;
  }

  // Returns the attribute's name (checked to be a Utf8 entry); the cursor
  // stands at its info, whose end is returned through `end`.
  std::string_view attributeHeader(Cursor& in, std::size_t& end) const {
    const std::size_t at = in.pos();
    const std::uint16_t nameIndex = in.u2("attribute_name_index");
    // The name must be a usable Utf8 before utf8Bytes reads it.
    checkKind(in, at, nameIndex, Tag::Utf8, "attribute name");
    const std::uint32_t length = in.u4("attribute_length");
    const std::string_view name = pool_.utf8Bytes(nameIndex);
    if (length > in.left()) {
      in.failAt(at, "attribute " + std::string(name) + " length " + std::to_string(length) + " runs past the end (" +
                        std::to_string(in.left()) + " bytes left)");
    }
    // The length was checked against what is left, so end never passes the cursor's end.
    end = in.pos() + length;
    return name;
  }

  void readMembers(Cursor& in, std::vector<Member>& members, bool methods) {
    const std::size_t countAt = in.pos();
    const std::uint16_t count = in.u2(methods ? "methods_count" : "fields_count");
    // A member takes at least 8 bytes (access, name, descriptor, attributes_count): 100 methods
    // need 800 bytes.
    if (std::size_t{count} * 8 > in.left()) {
      in.failAt(countAt, std::string(methods ? "methods_count " : "fields_count ") + std::to_string(count) +
                             " cannot fit in the " + std::to_string(in.left()) + " bytes left");
    }
    members.resize(count);
    for (auto& m : members) {
      // start and end delimit the member's slice for memberBytes.
      m.start = static_cast<std::uint32_t>(in.pos());
      m.access = in.u2("access_flags");
      const std::size_t nameAt = in.pos();
      m.nameIndex = in.u2("name_index");
      checkKind(in, nameAt, m.nameIndex, Tag::Utf8, methods ? "method name" : "field name");
      const std::size_t descAt = in.pos();
      m.descriptorIndex = in.u2("descriptor_index");
      checkKind(in, descAt, m.descriptorIndex, Tag::Utf8, methods ? "method descriptor" : "field descriptor");
      m.attributeCount = in.u2("attributes_count");
      bool sawCode = false;
      for (std::uint16_t a = 0; a < m.attributeCount; ++a) {
        const std::size_t at = in.pos();
        std::size_t end = 0;
        const std::string_view name = attributeHeader(in, end);
        // Code is read only in methods and ConstantValue only in fields; every other attribute has
        // only its header checked.
        if (methods && equals(name, "Code")) {
          if (sawCode) in.failAt(at, "method has two Code attributes");
          sawCode = true;
          readCode(in, end);
        } else if (!methods && equals(name, "ConstantValue")) {
          // ConstantValue holds exactly one u2 index.
          if (end - in.pos() != 2)
            in.failAt(at, "ConstantValue length is " + std::to_string(end - in.pos()) + ", not 2");
          const std::size_t valueAt = in.pos();
          const std::uint16_t value = in.u2("constantvalue_index");
          if (!pool_.usable(value))
            in.failAt(valueAt, "ConstantValue index " + std::to_string(value) + " is not a usable constant");
          const Tag t = tagAt(value);
          // Only numbers and strings can initialise a field.
          if (t != Tag::Integer && t != Tag::Float && t != Tag::Long && t != Tag::Double && t != Tag::String) {
            in.failAt(valueAt, "ConstantValue names a " + std::string(tagName(t)) + " constant");
          }
        }
        // Moves to the attribute's end whether or not its body was read; after readCode this skips
        // nothing.
        in.skip(end - in.pos(), "attribute");
      }
      m.end = static_cast<std::uint32_t>(in.pos());
    }
  }

  void readCode(Cursor& outer, std::size_t end) const {
    // A separate cursor bounded by the Code attribute's end, so nothing inside it can run past the
    // attribute.
    Cursor in(data_, outer.pos(), end, pool_.className_);
    in.skip(4, "max_stack and max_locals");
    const std::size_t lengthAt = in.pos();
    const std::uint32_t codeLength = in.u4("code_length");
    // Code of 0 bytes or more than 65,535 bytes is refused.
    if (codeLength == 0 || codeLength > 65535) {
      in.failAt(lengthAt, "code_length " + std::to_string(codeLength) + " is outside 1..65535");
    }
    in.skip(codeLength, "code");
    const std::uint16_t handlers = in.u2("exception_table_length");
    in.need(std::size_t{handlers} * 8, "exception table");
    for (std::uint16_t h = 0; h < handlers; ++h) {
      const std::size_t at = in.pos();
      const std::uint16_t start = in.u2("start_pc");
      const std::uint16_t stop = in.u2("end_pc");
      const std::uint16_t handler = in.u2("handler_pc");
      const std::uint16_t catchType = in.u2("catch_type");
      // Requires start < end ≤ code_length and handler < code_length: with 10 bytes of code, 0..10
      // passes and 0..11 fails; instruction boundaries are not checked.
      if (start >= stop || stop > codeLength || handler >= codeLength) {
        in.failAt(at, "exception handler " + std::to_string(h) + " range " + std::to_string(start) + ".." +
                          std::to_string(stop) + " or handler " + std::to_string(handler) + " lies outside the code (" +
                          std::to_string(codeLength) + " bytes)");
      }
      // A catch_type of 0 catches everything; at + 6 points at the catch_type field for the error.
      if (catchType != 0) checkKind(in, at + 6, catchType, Tag::Class, "catch_type");
    }
    const std::uint16_t count = in.u2("Code attributes_count");
    // Attributes inside Code are only checked for a Utf8 name and a length that fits.
    for (std::uint16_t a = 0; a < count; ++a) {
      std::size_t nestedEnd = 0;
      attributeHeader(in, nestedEnd);
      in.skip(nestedEnd - in.pos(), "attribute");
    }
    if (in.pos() != end) {
      in.fail("Code attribute has " + std::to_string(end - in.pos()) + " bytes beyond its content");
    }
    // Moves the outer cursor past the whole Code attribute.
    outer.skip(end - outer.pos(), "Code");
  }

  void readClassAttribute(Cursor& in) {
    const std::size_t at = in.pos();
    std::size_t end = 0;
    const std::string_view name = attributeHeader(in, end);
    // BootstrapMethods is the only class attribute read in depth, since Dynamic and InvokeDynamic
    // entries index into it.
    if (equals(name, "BootstrapMethods")) {
      if (sawBootstrap_) in.failAt(at, "class has two BootstrapMethods attributes");
      sawBootstrap_ = true;
      Cursor body(data_, in.pos(), end, pool_.className_);
      // Kept for checkPoolReferences; stays 0 when the class has no BootstrapMethods attribute.
      bootstrapCount_ = body.u2("num_bootstrap_methods");
      for (std::uint16_t b = 0; b < bootstrapCount_; ++b) {
        const std::size_t handleAt = body.pos();
        checkKind(body, handleAt, body.u2("bootstrap_method_ref"), Tag::MethodHandle, "bootstrap method");
        const std::uint16_t args = body.u2("num_bootstrap_arguments");
        // The arguments must fit before any is read.
        body.need(std::size_t{args} * 2, "bootstrap arguments");
        for (std::uint16_t k = 0; k < args; ++k) {
          const std::size_t argAt = body.pos();
          const std::uint16_t arg = body.u2("bootstrap argument");
          if (!pool_.usable(arg) || !loadable(tagAt(arg))) {
            body.failAt(argAt, "bootstrap argument " + std::to_string(arg) + " is not a loadable constant");
          }
        }
      }
      if (body.pos() != end) {
        body.fail("BootstrapMethods attribute has " + std::to_string(end - body.pos()) + " bytes beyond its content");
      }
    }
    in.skip(end - in.pos(), "attribute");
  }

  // Kinds that can be a bootstrap argument; Utf8, NameAndType, member references, InvokeDynamic,
  // Module and Package are not.
  static bool loadable(Tag t) {
    switch (t) {
      case Tag::Integer:
      case Tag::Float:
      case Tag::Long:
      case Tag::Double:
      case Tag::Class:
      case Tag::String:
      case Tag::MethodHandle:
      case Tag::MethodType:
      case Tag::Dynamic: return true;
      default: return false;
    }
  }

  // A second pass over the pool: entries may name later ones, so references can be checked only
  // once every offset is known.
  void checkPoolReferences(const Cursor& in) const {
    const auto count = static_cast<std::uint16_t>(pool_.offsets_.size());
    for (std::uint16_t i = 1; i < count; ++i) {
      // Skips the second slot of each Long or Double.
      if (pool_.offsets_[i] == ConstantPool::kUnusable) continue;
      const std::uint8_t* e = entryAt(i);
      const std::size_t at = pool_.offsets_[i];
      // The message is built only when a check fails: this loop runs for every constant.
      const auto what = [&] {
        return "constant " + std::to_string(i) + " (" + std::string(tagName(static_cast<Tag>(e[0]))) + ")";
      };
      const auto check = [&](std::uint16_t index, Tag want) {
        // The cheap test runs first; checkKind is reached only to throw with the message.
        if (!pool_.usable(index) || tagAt(index) != want) checkKind(in, at, index, want, what());
      };
      switch (static_cast<Tag>(e[0])) {
        case Tag::Class:
        case Tag::String:
        case Tag::MethodType:
        case Tag::Module:
        // Each of these is a tag followed by a u2 index of a Utf8.
        case Tag::Package: check(load16(e + 1), Tag::Utf8); break;
        case Tag::Fieldref:
        case Tag::Methodref:
        case Tag::InterfaceMethodref:
          check(load16(e + 1), Tag::Class);
          check(load16(e + 3), Tag::NameAndType);
          break;
        case Tag::NameAndType:
          check(load16(e + 1), Tag::Utf8);
          check(load16(e + 3), Tag::Utf8);
          break;
        case Tag::MethodHandle: checkHandle(in, at, e, what()); break;
        case Tag::Dynamic:
        case Tag::InvokeDynamic:
          // With no BootstrapMethods attribute the count is 0, so any Dynamic or InvokeDynamic
          // entry is refused.
          if (load16(e + 1) >= bootstrapCount_) {
            in.failAt(at, what() + " names bootstrap method " + std::to_string(load16(e + 1)) + " of " +
                              std::to_string(bootstrapCount_));
          }
          check(load16(e + 3), Tag::NameAndType);
          break;
        default: break;
      }
    }
  }

  // Kinds 1 to 4 need a Fieldref, 5 and 8 a Methodref, 9 an InterfaceMethodref, while 6 and 7
  // accept either method reference; a kind 3 handle naming a Methodref, for example, is refused.
  void checkHandle(const Cursor& in, std::size_t at, const std::uint8_t* e, const std::string& what) const {
    const std::uint8_t kind = e[1];
    const std::uint16_t ref = load16(e + 2);
    if (kind < 1 || kind > 9) in.failAt(at, what + " has reference kind " + std::to_string(kind) + ", not 1..9");
    // Checked before tagAt, which needs a usable index.
    if (!pool_.usable(ref)) in.failAt(at, what + " refers to unusable constant " + std::to_string(ref));
    const Tag t = tagAt(ref);
    const bool ok = kind <= 4                ? t == Tag::Fieldref
                    : kind == 5 || kind == 8 ? t == Tag::Methodref
                    : kind == 9              ? t == Tag::InterfaceMethodref
                                             : (t == Tag::Methodref || t == Tag::InterfaceMethodref);
    if (!ok) {
      in.failAt(at, what + " of kind " + std::to_string(kind) + " refers to a " + std::string(tagName(t)));
    }
  }

  ClassFile& cls_;
  ConstantPool& pool_;
  const std::uint8_t* data_;
  // Allows only one BootstrapMethods attribute.
  bool sawBootstrap_ = false;
  std::uint16_t bootstrapCount_ = 0;
};

ClassFile ClassFile::read(std::vector<std::uint8_t>&& bytes) {
  ClassFile cls;
  // The reader and the pool both read through bytes_.data(), so input_ is set only after the bytes
  // have moved into cls.
  cls.bytes_ = std::move(bytes);
  cls.pool_.input_ = cls.bytes_.data();
  ClassReader(cls).run();
  return cls;
}

// Copies the span into a buffer the ClassFile owns.
ClassFile ClassFile::read(std::span<const std::uint8_t> bytes) {
  return read(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

ReadResult ClassFile::tryRead(std::span<const std::uint8_t> bytes) noexcept {
  ReadResult result;
  try {
    result.classFile.emplace(read(bytes));
  } catch (const ClassFileError& e) {
    result.error = e.what();
  } catch (const std::bad_alloc&) {
    // bad_alloc carries no class detail, so the message is built from the input's size.
    result.error = "out of memory reading a class of " + std::to_string(bytes.size()) + " bytes";
  }
  return result;
}

}  // namespace mg::classfile
