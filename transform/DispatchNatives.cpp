#include "transform/DispatchNatives.hpp"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "transform/HookCode.hpp"
#include "transform/HookDispatch.hpp"

namespace mg::transform {
namespace {

template <std::size_t>
using LongArgument = jlong;
template <std::size_t>
using DoubleArgument = jdouble;
template <std::size_t>
using ObjectArgument = jobject;

inline HookValue handedOver(jlong v) {
  HookValue h;
  h.j = v;
  return h;
}
inline HookValue handedOver(jdouble v) {
  HookValue h;
  h.d = v;
  return h;
}
inline HookValue handedOver(jobject v) {
  HookValue h;
  h.l = v;
  return h;
}

template <class Longs, class Doubles, class Objects>
struct CallNative;

// One C function per shape: JNI passes each argument in its own register or
// stack slot, so the function's parameters must match the Java descriptor.
template <std::size_t... L, std::size_t... D, std::size_t... O>
struct CallNative<std::index_sequence<L...>, std::index_sequence<D...>, std::index_sequence<O...>> {
  static jint JNICALL call(JNIEnv* env, jclass, jint site, jobject receiver, LongArgument<L>... longs,
                           DoubleArgument<D>... doubles, ObjectArgument<O>... objects) {
    const HookValue wire[] = {handedOver(longs)..., handedOver(doubles)..., handedOver(objects)..., HookValue{}};
    return runCallSite(env, site, receiver, wire);
  }
};

constexpr std::size_t kCounts = kDirectPerKind + 1;

template <std::size_t Shape>
void* callNativeOf() {
  using Native =
      CallNative<std::make_index_sequence<Shape / (kCounts * kCounts)>,
                 std::make_index_sequence<(Shape / kCounts) % kCounts>, std::make_index_sequence<Shape % kCounts>>;
  return reinterpret_cast<void*>(&Native::call);
}

template <std::size_t... Shapes>
std::vector<void*> callNatives(std::index_sequence<Shapes...>) {
  return {callNativeOf<Shapes>()...};
}

std::vector<DispatchNative> makeNatives() {
  std::vector<DispatchNative> natives;
  const std::vector<void*> calls = callNatives(std::make_index_sequence<kCounts * kCounts * kCounts>());
  for (std::size_t shape = 0; shape < calls.size(); ++shape) {
    ParameterLayout layout;
    layout.longs = shape / (kCounts * kCounts);
    layout.doubles = (shape / kCounts) % kCounts;
    layout.references = shape % kCounts;
    natives.push_back({callNativeName(layout), callNativeDescriptor(layout), calls[shape]});
  }
  ParameterLayout wide;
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
