#pragma once
// The exit call and the entry guard made by the decoding editor alone
// (decode, edit, commit). The public edits take a quicker path where it
// gives the same bytes; tests compare the two.

#include <marrowgate/classfile/ClassFile.hpp>
#include <marrowgate/classfile/Edits.hpp>

#include <cstddef>
#include <string_view>

namespace mg::classfile::detail {

EditResult decodedExitCall(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view name);
EditResult decodedEntryGuard(ClassFile& cls, std::size_t methodIndex, std::string_view owner, std::string_view field);

}  // namespace mg::classfile::detail
