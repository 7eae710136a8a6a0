// The mod's view of a hooked call: reads and changes go straight into the
// loader's plain C record; the loader checks every change after the hook
// returns.
#include "marrowgate/jvm/Hooks.hpp"

namespace mg::jvm {
namespace {

// Reads the union member named by the JVM type letter. Narrow types sit widened in the int member,
// so 'Z', 'B', 'C' and 'S' truncate it, and 'I' or any other letter takes it whole. Example: type
// 'B' with v.i 300 gives out.b 44.
jvalue toJvalue(char type, const HookValue& v) noexcept {
  jvalue out{};
  switch (type) {
    case 'Z': out.z = static_cast<jboolean>(v.i); break;
    case 'B': out.b = static_cast<jbyte>(v.i); break;
    case 'C': out.c = static_cast<jchar>(v.i); break;
    case 'S': out.s = static_cast<jshort>(v.i); break;
    case 'J': out.j = v.j; break;
    case 'F': out.f = v.f; break;
    case 'D': out.d = v.d; break;
    case 'L': out.l = static_cast<jobject>(v.l); break;
    default: out.i = v.i; break;
  }
  return out;
}

// The whole union is zeroed before one member is set, so the bytes beyond a narrower member read
// as zero.
HookValue intValue(std::int32_t v) noexcept {
  HookValue out{};
  out.i = v;
  return out;
}
HookValue longValue(std::int64_t v) noexcept {
  HookValue out{};
  out.j = v;
  return out;
}
HookValue floatValue(float v) noexcept {
  HookValue out{};
  out.f = v;
  return out;
}
HookValue doubleValue(double v) noexcept {
  HookValue out{};
  out.d = v;
  return out;
}
HookValue objectValue(jobject v) noexcept {
  HookValue out{};
  out.l = v;
  return out;
}

}  // namespace

jvalue HookedCall::argument(std::size_t i) const noexcept {
  return toJvalue(call_.argumentTypes[i], call_.arguments[i]);
}

jvalue HookedCall::result() const noexcept { return toJvalue(call_.resultType, call_.result); }

// Each expansion defines both setters for one JVM type. An argument index at or past argumentCount
// is ignored. The type letter is stored beside each value so the loader can check the replacement.
// Setting a result also marks the call handled.
#define MG_SET_ARGUMENT(Type, Letter, Make)                          \
  void HookedCall::setArgument(std::size_t i, Type value) noexcept { \
    if (i >= call_.argumentCount) return;                            \
    call_.replacements[i] = Make(value);                             \
    call_.replacedAs[i] = Letter;                                    \
  }                                                                  \
  void HookedCall::setResult(Type value) noexcept {                  \
    call_.replacementResult = Make(value);                           \
    call_.replacedResultAs = Letter;                                 \
    call_.handled = 1;                                               \
  }
MG_SET_ARGUMENT(jboolean, 'Z', intValue)
MG_SET_ARGUMENT(jbyte, 'B', intValue)
MG_SET_ARGUMENT(jchar, 'C', intValue)
MG_SET_ARGUMENT(jshort, 'S', intValue)
MG_SET_ARGUMENT(jint, 'I', intValue)
MG_SET_ARGUMENT(jlong, 'J', longValue)
MG_SET_ARGUMENT(jfloat, 'F', floatValue)
MG_SET_ARGUMENT(jdouble, 'D', doubleValue)
MG_SET_ARGUMENT(jobject, 'L', objectValue)
#undef MG_SET_ARGUMENT

void HookedCall::setResult() noexcept {
  // This is the void result: the value is only a zeroed filler, and the letter 'V' tells the
  // loader that no value is returned. The call is still marked handled.
  call_.replacementResult = intValue(0);
  call_.replacedResultAs = 'V';
  call_.handled = 1;
}

}  // namespace mg::jvm
