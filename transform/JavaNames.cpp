/*
 * Checks the class name, method name and method descriptor a hook is filed with, returning a
 * readable reason, or an empty string when the value is acceptable. Class names are checked as
 * slash-separated internal names, with dedicated messages for array names, "L...;" descriptors and
 * dotted names. Method descriptors are parsed left to right by skipFieldType, which moves a shared
 * position forward and fails on anything it cannot consume.
 */
#include "transform/JavaNames.hpp"

#include <algorithm>
#include <cstddef>

#include "marrowgate/format.hpp"

namespace mg::transform {
namespace {

// One part of an internal name: not empty, none of . ; [ /
bool isUnqualifiedName(std::string_view part) {
  return !part.empty() && part.find_first_of(".;[/") == std::string_view::npos;
}

// Walks the name one slash at a time, so any empty part fails it: "a//C", "/a" and "a/" each give
// an empty part.
bool isInternalName(std::string_view name) {
  for (std::size_t start = 0;;) {
    const std::size_t slash = name.find('/', start);
    // When no slash remains, slash - start is huge, so substr takes the rest of the name as the
    // last part.
    if (!isUnqualifiedName(name.substr(start, slash - start))) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Moves `at` past one field type; false when there is none there.
bool skipFieldType(std::string_view d, std::size_t& at) {
  std::size_t dimensions = 0;
  while (at < d.size() && d[at] == '[') ++at, ++dimensions;
  // More than 255 leading '[' is refused, which is the class file format's limit on array
  // dimensions.
  if (dimensions > 255 || at >= d.size()) return false;
  const char c = d[at];
  // A primitive type is one byte long: in "(IJ)V", at moves from 1 to 2 over 'I'.
  if (std::string_view("BCDFIJSZ").find(c) != std::string_view::npos) {
    ++at;
    return true;
  }
  if (c != 'L') return false;
  // An object type runs from 'L' to the next ';', and the text between must be an internal name,
  // so "L;" and "La//b;" both fail.
  const std::size_t end = d.find(';', at);
  if (end == std::string_view::npos || !isInternalName(d.substr(at + 1, end - at - 1))) return false;
  at = end + 1;
  return true;
}

}  // namespace

std::string classNameProblem(std::string_view name) {
  if (name.empty()) return "the class name is empty";
  if (name.front() == '[') return mg::format("{} names an array class, which has no class file to hook", name);
  // Only a well-formed descriptor gets this message; "La.b.C;" has dots inside, so it falls
  // through to the dot message below.
  if (name.size() > 2 && name.front() == 'L' && name.back() == ';' && isInternalName(name.substr(1, name.size() - 2))) {
    return mg::format("the class name {} is a descriptor; give the internal name {}", name,
                      name.substr(1, name.size() - 2));
  }
  if (name.find('.') != std::string_view::npos) {
    std::string internal(name);
    std::replace(internal.begin(), internal.end(), '.', '/');
    return mg::format("the class name {} has dots; give the internal name, with slashes: {}", name, internal);
  }
  if (!isInternalName(name)) {
    return mg::format("the class name {} is not an internal class name (a/b/C: no empty part, no ';' or '[')", name);
  }
  return {};
}

std::string methodNameProblem(std::string_view name) {
  if (name.empty()) return "the method name is empty";
  // The two special names are let through before the character test, which would otherwise refuse
  // their angle brackets.
  if (name == "<init>" || name == "<clinit>") return {};
  if (name.find_first_of(".;[/<>") != std::string_view::npos) {
    return mg::format("the method name {} holds a character a method name cannot hold (. ; [ / < >)", name);
  }
  return {};
}

std::string methodDescriptorProblem(std::string_view descriptor) {
  std::size_t at = 0;
  // at moves past the '(' here; the loop then consumes parameters until ')' or until a field type
  // fails.
  bool parses = !descriptor.empty() && descriptor[at++] == '(';
  while (parses && at < descriptor.size() && descriptor[at] != ')') parses = skipFieldType(descriptor, at);
  parses = parses && at < descriptor.size() && descriptor[at++] == ')';
  // 'V' is accepted only as the return type: for "(I)V", at goes 0 to 1 to 2 to 3 to 4, which
  // equals the size.
  if (parses && at < descriptor.size() && descriptor[at] == 'V') {
    ++at;
  } else if (parses) {
    parses = skipFieldType(descriptor, at);
  }
  // Bytes left after the return type fail the descriptor, so "(I)VV" is refused.
  if (parses && at == descriptor.size()) return {};
  return mg::format("the descriptor {} is not a method descriptor such as (ILjava/lang/String;)V", descriptor);
}

}  // namespace mg::transform
