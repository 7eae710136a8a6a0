#pragma once
// The walk of a type-annotations attribute inside Code for the code offsets
// it holds, shared by the edits that move them: `moveAt(pos)` for each
// offset (a u2 at `pos` of the cursor's bytes), `moveRange(pos)` for each
// (start_pc, length) pair of a local-variable target. Throws ClassFileError
// when the attribute is malformed.

#include "Bytes.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace mg::classfile::detail {

inline constexpr int kMaxAnnotationDepth = 64;

void skipAnnotation(Cursor& in, int depth);

inline void skipElementValue(Cursor& in, int depth) {
  if (depth > kMaxAnnotationDepth) in.fail("annotations nest deeper than " + std::to_string(kMaxAnnotationDepth));
  const std::uint8_t tag = in.u1("element_value tag");
  switch (tag) {
    case 'B':
    case 'C':
    case 'D':
    case 'F':
    case 'I':
    case 'J':
    case 'S':
    case 'Z':
    case 's':
    case 'c': in.skip(2, "element_value index"); break;
    case 'e': in.skip(4, "enum_const_value"); break;
    case '@': skipAnnotation(in, depth + 1); break;
    case '[': {
      const std::uint16_t n = in.u2("num_values");
      for (std::uint16_t i = 0; i < n; ++i) skipElementValue(in, depth + 1);
      break;
    }
    default: in.failAt(in.pos() - 1, "element_value tag " + std::to_string(tag) + " is unknown");
  }
}

inline void skipAnnotation(Cursor& in, int depth) {
  if (depth > kMaxAnnotationDepth) in.fail("annotations nest deeper than " + std::to_string(kMaxAnnotationDepth));
  in.skip(2, "annotation type_index");
  const std::uint16_t pairs = in.u2("num_element_value_pairs");
  for (std::uint16_t i = 0; i < pairs; ++i) {
    in.skip(2, "element_name_index");
    skipElementValue(in, depth + 1);
  }
}

template <typename MoveAt, typename MoveRange>
void walkCodeTypeAnnotations(Cursor& in, std::string_view name, MoveAt moveAt, MoveRange moveRange) {
  const std::uint16_t count = in.u2("num_annotations");
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::uint8_t target = in.u1("target_type");
    if (target == 0x40 || target == 0x41) {
      const std::uint16_t ranges = in.u2("localvar table_length");
      in.need(std::size_t{ranges} * 6, "localvar table");
      for (std::uint16_t r = 0; r < ranges; ++r) {
        moveRange(in.pos());
        in.skip(6, "localvar entry");
      }
    } else if (target == 0x42) {
      in.skip(2, "exception_table_index");
    } else if (target >= 0x43 && target <= 0x4B) {
      in.need(2, "offset");
      moveAt(in.pos());
      in.skip(target >= 0x47 ? 3 : 2, "offset and type_argument_index");
    } else {
      in.fail(std::string(name) + " in Code has target type " + std::to_string(target) + ", which belongs to no code");
    }
    const std::uint8_t pathLength = in.u1("type_path length");
    in.skip(std::size_t{pathLength} * 2, "type_path");
    skipAnnotation(in, 0);
  }
}

}  // namespace mg::classfile::detail
