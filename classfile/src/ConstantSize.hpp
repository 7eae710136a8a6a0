#pragma once
// How many bytes follow a constant's tag, known from the tag alone.

#include <marrowgate/classfile/ConstantPool.hpp>

#include <cstddef>

namespace mg::classfile::detail {

// The body size of every kind whose size is fixed; 0 for Utf8 (its length
// follows the tag) and for a tag this reader does not know.
constexpr std::size_t fixedBodySize(Tag tag) noexcept {
  switch (tag) {
    case Tag::Integer:
    case Tag::Float:
    case Tag::Fieldref:
    case Tag::Methodref:
    case Tag::InterfaceMethodref:
    case Tag::NameAndType:
    case Tag::Dynamic:
    case Tag::InvokeDynamic: return 4;
    case Tag::Long:
    case Tag::Double: return 8;
    case Tag::Class:
    case Tag::String:
    case Tag::MethodType:
    case Tag::Module:
    case Tag::Package: return 2;
    case Tag::MethodHandle: return 3;
    case Tag::Utf8: return 0;
  }
  return 0;
}

}  // namespace mg::classfile::detail
