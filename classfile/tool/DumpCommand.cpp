#include "ClassSources.hpp"
#include "Commands.hpp"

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

std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
      out += buf;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string describeEntry(const ConstantPool& pool, std::uint16_t i) {
  auto u = [&](std::uint16_t index) { return std::string(pool.utf8Bytes(index)); };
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
    case Tag::Float: return std::to_string(pool.floatValue(i)) + "f";
    case Tag::Long: return std::to_string(pool.longValue(i)) + "L";
    case Tag::Double: return std::to_string(pool.doubleValue(i));
    case Tag::Class:
    case Tag::Module:
    case Tag::Package:
    case Tag::MethodType: return hashIndex(pool.utf8IndexOf(i)) + " " + u(pool.utf8IndexOf(i));
    case Tag::String: return hashIndex(pool.utf8IndexOf(i));
    case Tag::Fieldref:
    case Tag::Methodref:
    case Tag::InterfaceMethodref: {
      const auto r = pool.ref(i);
      return std::string(pool.className(r.classIndex)) + "." + nat(r.nameAndTypeIndex);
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
          std::printf("class %.*s\n", static_cast<int>(cls.name().size()), cls.name().data());
          std::printf("  version %u.%u, access 0x%04x, %zu bytes\n", cls.majorVersion(), cls.minorVersion(),
                      cls.accessFlags(), source.bytes.size());
          if (cls.superClassIndex() != 0) {
            const auto super = pool.className(cls.superClassIndex());
            std::printf("  extends %.*s\n", static_cast<int>(super.size()), super.data());
          }
          for (const auto index : cls.interfaceIndexes()) {
            const auto name = pool.className(index);
            std::printf("  implements %.*s\n", static_cast<int>(name.size()), name.data());
          }
          std::printf("  constant pool: %u slots\n", pool.count() - 1u);
          for (std::uint16_t i = 1; i < pool.count(); ++i) {
            if (!pool.usable(i)) continue;
            std::printf("    #%u %s %s\n", i, std::string(tagName(pool.tag(i))).c_str(),
                        describeEntry(pool, i).c_str());
          }
          std::printf("  fields: %zu\n", cls.fields().size());
          for (const auto& f : cls.fields()) {
            std::printf("    0x%04x %s:%s\n", f.access, std::string(cls.memberName(f)).c_str(),
                        std::string(cls.memberDescriptor(f)).c_str());
          }
          std::printf("  methods: %zu\n", cls.methods().size());
          for (const auto& m : cls.methods()) {
            const auto code = cls.code(m);
            std::string size = code ? std::to_string(code->code.size()) + " bytes of code, max_stack " +
                                          std::to_string(code->maxStack) + ", max_locals " +
                                          std::to_string(code->maxLocals)
                                    : std::string("no code");
            std::printf("    0x%04x %s%s: %s\n", m.access, std::string(cls.memberName(m)).c_str(),
                        std::string(cls.memberDescriptor(m)).c_str(), size.c_str());
          }
        } catch (const std::exception& e) {
          std::printf("%s: refused: %s\n", source.origin.c_str(), describeReadError(e).c_str());
          status = kExitFailed;
        }
      },
      [&](const std::string& error) {
        std::printf("%s\n", error.c_str());
        status = kExitFailed;
      });
  return status;
}

}  // namespace mg::classfile::tool
