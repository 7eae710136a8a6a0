#pragma once
// What JVMTI 21 adds over the JDK 17 headers we may be compiled against.
#include <cstddef>

#include <jni.h>
#include <jvmti.h>

namespace mg {

#if defined(MG_JVMTI_HEADER_HAS_VERSION_21)
inline constexpr jint kJvmtiVersion21 = JVMTI_VERSION_21;
#else
// The JDK 17 header stops at JVMTI_VERSION_11 (plus its own 17.0.0).
inline constexpr jint kJvmtiVersion21 = 0x30150000;
#endif
static_assert(kJvmtiVersion21 == 0x30150000, "JVMTI 21.0.0");

// The JDK 17 header has 37 callback slots; JVMTI 21 has 39 (the two virtual
// thread events). A JVM reads as many slots as the size we pass says, so the
// table is padded to the JVMTI 21 size whatever header we build with.
inline constexpr std::size_t kJvmtiCallbackSlots21 = 39;

namespace detail {

inline constexpr std::size_t kHeaderCallbackSlots = sizeof(jvmtiEventCallbacks) / sizeof(void*);
static_assert(sizeof(jvmtiEventCallbacks) % sizeof(void*) == 0);
static_assert(kHeaderCallbackSlots >= 37 && kHeaderCallbackSlots <= kJvmtiCallbackSlots21,
              "unexpected jvmtiEventCallbacks layout");

template <std::size_t TailSlots>
struct PaddedCallbacks {
  jvmtiEventCallbacks base;
  void* tail[TailSlots];
};

template <>
struct PaddedCallbacks<0> {
  jvmtiEventCallbacks base;
};

}  // namespace detail

// Value-initialise (`JvmtiCallbacks21 table{};`) to get every slot null, fill
// `base`, and pass `&table.base` with `sizeof(table)`.
using JvmtiCallbacks21 = detail::PaddedCallbacks<kJvmtiCallbackSlots21 - detail::kHeaderCallbackSlots>;

static_assert(sizeof(JvmtiCallbacks21) == kJvmtiCallbackSlots21 * sizeof(void*));
static_assert(sizeof(void*) != 8 || sizeof(JvmtiCallbacks21) == 312);
static_assert(offsetof(JvmtiCallbacks21, base) == 0);
static_assert(offsetof(jvmtiEventCallbacks, VMInit) == 0 * sizeof(void*));
static_assert(offsetof(jvmtiEventCallbacks, VMDeath) == 1 * sizeof(void*));
static_assert(offsetof(jvmtiEventCallbacks, ClassFileLoadHook) == 4 * sizeof(void*));

}  // namespace mg
