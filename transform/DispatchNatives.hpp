#pragma once
// The natives of the dispatch class, bound to every copy of it: the call
// natives for each count of longs, doubles and objects up to kDirectPerKind,
// the array form, and the small natives the hooked code fetches changed
// values with (see HookCode.hpp for the names and descriptors).
#include <span>
#include <string>

#include <jni.h>

namespace mg::transform {

struct DispatchNative {
  std::string name;
  std::string descriptor;
  void* function;
};

std::span<const DispatchNative> dispatchNatives();

}  // namespace mg::transform
