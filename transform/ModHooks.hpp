#pragma once
// Class and method hooks of mods, beside the loader's own class-file hook:
// one JVMTI environment of their own (with can_retransform_classes) whose
// ClassFileLoadHook hands each hooked class to the hooks of every mod, in
// module load order and puts the behaviour hooks' calls into its methods
// (HookCode.hpp). A class nobody hooks costs one lookup.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <jni.h>
#include <jvmti.h>

#include "marrowgate/Services.hpp"
#include "marrowgate/logging/Logger.hpp"

namespace mg::transform {

// What the hooks need from the init call. Their JVMTI environment is made
// when the first hook is asked for.
void prepareModHooks(JavaVM* vm, std::shared_ptr<logging::Logger> logger);

// The order the loader opens the mods' modules in (their file names): hooks
// of several mods on one class or method run in it. Modules not in it (none
// in a game started the usual way) come after, by file name. Set before any
// module opens.
void setModuleOpenOrder(std::vector<std::string> moduleFileNames);

// The services table's functions.
std::int32_t addClassHook(const char* className, ClassHookFn fn, void* user, ServiceError* error);
std::int32_t addMethodHook(const char* className, const char* methodName, const char* descriptor, MethodHookFn fn,
                           void* user, ServiceError* error);
std::int32_t addBehaviourHook(const BehaviourHookTarget* target, BehaviourHookFn fn, void* user, ServiceError* error);

// The ClassFileLoadHook of the hooks' environment. For a class no hook asks
// for it returns before touching its JVMTI and JNI arguments.
void JNICALL onClassFileLoad(jvmtiEnv* jvmti, JNIEnv* jni, jclass classBeingRedefined, jobject loader, const char* name,
                             jobject protectionDomain, jint length, const unsigned char* data, jint* newLength,
                             unsigned char** newData);

// For benches and tests, which have no JVM: files a class hook as
// addClassHook does, without the JVMTI environment, the event or a
// retransformation, so that onClassFileLoad's lookup can run on its own.
// Not offered to mods.
void addClassHookWithoutJvm(const char* className, ClassHookFn fn, void* user);

}  // namespace mg::transform
