/*
 * Prints a readable summary of each class: version, access, super class and interfaces, then every
 * usable constant-pool entry, the fields, and the methods with their code sizes. Any text taken
 * from the class goes through `terminalText`. Utf8 constants are also decoded and escaped in Java
 * style by `quoted`, so nothing printed can act as a terminal escape. A class that cannot be read
 * prints a refusal line; that, or a source error, sets the exit status to failure while the
 * remaining classes are still dumped.
 */
#include "ClassSources.hpp"
#include "Commands.hpp"
#include "TerminalText.hpp"

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/ModifiedUtf8.hpp>

#include <cstdio>
#include <string>

namespace mg::classfile::tool {
namespace {

// "#<index>", built by appending: GCC 12 at -O3 warns (wrongly) about
// "#" + std::to_string(...).
std::string hashIndex(unsigned index) {
  std::string text = "#";
  text += std::to_string(index);
  return text;
}

// A string constant as Java would write it; control characters (C0, DEL and
// C1, which a terminal may take as an escape) as \uXXXX.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  auto escape = [&](unsigned code) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "\\u%04x", code);
    out += buf;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += text[i];
    } else if (c < 0x20 || c == 0x7F) {
      escape(c);
    } else if (c == 0xC2 && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xE0) == 0x80) {
      escape(static_cast<unsigned char>(text[++i]));
    } else {
      out += text[i];
    }
  }
  return out + "\"";
}

std::string describeEntry(const ConstantPool& pool, std::uint16_t i) {
  // Name and descriptor text is shown raw but made printable; it is not decoded from modified
  // UTF-8.
  auto u = [&](std::uint16_t index) { return terminalText(pool.utf8Bytes(index)); };
  auto nat = [&](std::uint16_t index) {
    const auto n = pool.nameAndType(index);
    return u(n.nameIndex) + ":" + u(n.descriptorIndex);
  };
  switch (pool.tag(i)) {
    case Tag::Utf8: {
      const auto decoded = decodeModifiedUtf8(pool.utf8Bytes(i));
      return decoded ? quoted(*decoded) : std::string("(malformed)");
    }
    case Tag::Integer: return std::to_string(pool.integerValue(i));
    // `std::to_string` on a float or double uses fixed notation with six decimals, so small values
    // can print as 0.000000.
    case Tag::Float: return std::to_string(pool.floatValue(i)) + "f";
    case Tag::Long: return std::to_string(pool.longValue(i)) + "L";
    case Tag::Double: return std::to_string(pool.doubleValue(i));
    case Tag::Class:
    case Tag::Module:
    case Tag::Package:
    // These four kinds each refer to one Utf8 entry; the dump shows both its index and its text.
    case Tag::MethodType: return hashIndex(pool.utf8IndexOf(i)) + " " + u(pool.utf8IndexOf(i));
    // A String shows only the index of its Utf8 entry, because that entry is printed quoted on its
    // own line.
    case Tag::String: return hashIndex(pool.utf8IndexOf(i));
    case Tag::Fieldref:
    case Tag::Methodref:
    case Tag::InterfaceMethodref: {
      const auto r = pool.ref(i);
      return terminalText(pool.className(r.classIndex)) + "." + nat(r.nameAndTypeIndex);
    }
    case Tag::NameAndType: return nat(i);
    case Tag::MethodHandle: {
      const auto h = pool.methodHandle(i);
      return "kind " + std::to_string(h.kind) + " #" + std::to_string(h.referenceIndex);
    }
    case Tag::Dynamic:
    case Tag::InvokeDynamic: {
      const auto d = pool.dynamic(i);
      return "bootstrap " + std::to_string(d.bootstrapIndex) + " " + nat(d.nameAndTypeIndex);
    }
  }
  return {};
}

}  // namespace

int runDump(const std::vector<std::string>& args) {
  int status = kExitOk;
  forEachClass(
      args,
      [&](SourceClass&& source) {
        try {
          const auto cls = ClassFile::read(source.bytes);
          const auto& pool = cls.constantPool();
          std::printf("class %s\n", terminalText(cls.name()).c_str());
          std::printf("  version %u.%u, access 0x%04x, %zu bytes\n", cls.majorVersion(), cls.minorVersion(),
                      cls.accessFlags(), source.bytes.size());
          if (cls.superClassIndex() != 0) {
            std::printf("  extends %s\n", terminalText(pool.className(cls.superClassIndex())).c_str());
          }
          for (const auto index : cls.interfaceIndexes()) {
            std::printf("  implements %s\n", terminalText(pool.className(index)).c_str());
          }
          // Slot 0 of a constant pool is never used, so the pool count is one more than the slots
          // listed.
          std::printf("  constant pool: %u slots\n", pool.count() - 1u);
          for (std::uint16_t i = 1; i < pool.count(); ++i) {
            // Slots that `usable` rejects are skipped, so the listed entries can be fewer than the
            // slot count.
            if (!pool.usable(i)) continue;
            std::printf("    #%u %s %s\n", i, std::string(tagName(pool.tag(i))).c_str(),
                        describeEntry(pool, i).c_str());
          }
          std::printf("  fields: %zu\n", cls.fields().size());
          for (const auto& f : cls.fields()) {
            std::printf("    0x%04x %s:%s\n", f.access, terminalText(cls.memberName(f)).c_str(),
                        terminalText(cls.memberDescriptor(f)).c_str());
          }
          std::printf("  methods: %zu\n", cls.methods().size());
          for (const auto& m : cls.methods()) {
            // Abstract and native methods have no Code attribute, so `code` returns nothing and
            // "no code" is printed.
            const auto code = cls.code(m);
            std::string size = code ? std::to_string(code->code.size()) + " bytes of code, max_stack " +
                                          std::to_string(code->maxStack) + ", max_locals " +
                                          std::to_string(code->maxLocals)
                                    : std::string("no code");
            std::printf("    0x%04x %s%s: %s\n", m.access, terminalText(cls.memberName(m)).c_str(),
                        terminalText(cls.memberDescriptor(m)).c_str(), size.c_str());
          }
        } catch (const std::exception& e) {
          std::printf("%s: refused: %s\n", terminalText(source.origin).c_str(),
                      terminalText(describeReadError(e)).c_str());
          status = kExitFailed;
        }
      },
      [&](const std::string& error) {
        std::printf("%s\n", terminalText(error).c_str());
        status = kExitFailed;
      });
  return status;
}

}  // namespace mg::classfile::tool
