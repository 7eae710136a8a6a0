#pragma once
// Class and method hooks of mods, beside the loader's own class-file hook:
// one JVMTI environment of their own (with can_retransform_classes) whose
// ClassFileLoadHook hands each hooked class to the hooks of every mod, in
// module load order, and whose ClassPrepare binds the natives that method
// hooks add. A class nobody hooks costs one lookup.
#include <cstdint>
#include <memory>
#include <string>

#include <jni.h>
#include <jvmti.h>

#include "marrowgate/Services.hpp"
#include "marrowgate/logging/Logger.hpp"

namespace mg::transform {

// Number of method hooks a process can hold (one native trampoline each).
inline constexpr std::size_t kMethodHookSlots = 256;

// What the hooks need from the init call. Their JVMTI environment is made
// when the first hook is asked for.
void prepareModHooks(JavaVM* vm, std::shared_ptr<logging::Logger> logger);

// The services table's functions.
std::int32_t addClassHook(const char* className, ClassHookFn fn, void* user, ServiceError* error);
std::int32_t addMethodHook(const char* className, const char* methodName, const char* descriptor, MethodHookFn fn,
                           void* user, ServiceError* error);

// The unhooked path of the ClassFileLoadHook, for measurements: true when
// some hook asks for `className`.
bool isHookedClass(const char* className) noexcept;

}  // namespace mg::transform
