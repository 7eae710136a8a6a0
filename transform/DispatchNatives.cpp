/*
 * Builds, once, the table of natives bound to the dispatch class and hands out a view of it.
 * makeNatives pairs each function from callNatives with the name and descriptor that HookCode
 * derives from counts of longs, doubles and references. It then adds the array form and the fetch
 * and exit natives, under the names the hooked code calls. dispatchNatives keeps the table in a
 * function-local static, so every call shares one vector and the span stays valid.
 */
#include "transform/DispatchNatives.hpp"

#include <cstddef>
#include <string>
#include <vector>

#include "transform/HookCode.hpp"
#include "transform/HookDispatch.hpp"

namespace mg::transform {
namespace {

constexpr std::size_t kCounts = kDirectPerKind + 1;

std::vector<DispatchNative> makeNatives() {
  std::vector<DispatchNative> natives;
  const std::vector<void*> calls = callNatives();
  for (std::size_t shape = 0; shape < calls.size(); ++shape) {
    ParameterLayout layout;
    // The shape index is read as three base-kCounts digits, longs highest. With kCounts 7, shape
    // 58 gives 1 long, 1 double and 2 references, named c112. callNatives must list its functions
    // in that order.
    layout.longs = shape / (kCounts * kCounts);
    layout.doubles = (shape / kCounts) % kCounts;
    layout.references = shape % kCounts;
    natives.push_back({callNativeName(layout), callNativeDescriptor(layout), calls[shape]});
  }
  ParameterLayout wide;
  // One long past kDirectPerKind makes wide() true, which alone selects cw and the array
  // descriptor.
  wide.longs = kDirectPerKind + 1;
  natives.push_back({callNativeName(wide), callNativeDescriptor(wide), reinterpret_cast<void*>(&wideCallNative)});
  natives.push_back({"aJ", "(I)J", reinterpret_cast<void*>(&replacedLong)});
  natives.push_back({"aD", "(I)D", reinterpret_cast<void*>(&replacedDouble)});
  natives.push_back({"aL", "(I)Ljava/lang/Object;", reinterpret_cast<void*>(&replacedObject)});
  natives.push_back({"rJ", "()J", reinterpret_cast<void*>(&resultLong)});
  natives.push_back({"rD", "()D", reinterpret_cast<void*>(&resultDouble)});
  natives.push_back({"rL", "()Ljava/lang/Object;", reinterpret_cast<void*>(&resultObject)});
  natives.push_back({"handled", "()Z", reinterpret_cast<void*>(&wasHandled)});
  natives.push_back({"xJ", "(JLjava/lang/Object;I)J", reinterpret_cast<void*>(&exitLong)});
  natives.push_back({"xD", "(DLjava/lang/Object;I)D", reinterpret_cast<void*>(&exitDouble)});
  natives.push_back(
      {"xL", "(Ljava/lang/Object;Ljava/lang/Object;I)Ljava/lang/Object;", reinterpret_cast<void*>(&exitObject)});
  natives.push_back({"xV", "(Ljava/lang/Object;I)V", reinterpret_cast<void*>(&exitVoid)});
  return natives;
}

}  // namespace

std::span<const DispatchNative> dispatchNatives() {
  static const std::vector<DispatchNative> natives = makeNatives();
  return natives;
}

}  // namespace mg::transform
