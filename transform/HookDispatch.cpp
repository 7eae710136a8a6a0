#include "transform/HookDispatch.hpp"

#include <array>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <utility>
#include <vector>

#include "marrowgate/format.hpp"
#include "transform/HookEnvironment.hpp"
#include "transform/HookRegistry.hpp"

namespace mg::transform {
namespace {

void runMethodHook(std::size_t slot, JNIEnv* env, jobject receiver) {
  HookRegistry& r = hookRegistry();
  MethodHook* hook = nullptr;
  {
    std::shared_lock lock(r.mutex);
    hook = r.slots[slot];
  }
  if (hook == nullptr) return;
  ServiceError error{};
  if (hook->fn(hook->user, env, receiver, &error) != kServiceOk) {
    logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} failed, its call is skipped: {}", hook->ownerInLog,
                                       hook->className, hook->method, hook->descriptor, error.text));
  }
  // The game's method must not see an exception it never caused.
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} left a Java exception pending; it was cleared",
                                       hook->ownerInLog, hook->className, hook->method, hook->descriptor));
  }
}

template <std::size_t Slot>
void JNICALL methodHookNative(JNIEnv* env, jclass, jobject receiver) {
  runMethodHook(Slot, env, receiver);
}

template <std::size_t... Slots>
constexpr std::array<void*, sizeof...(Slots)> makeNatives(std::index_sequence<Slots...>) {
  return {reinterpret_cast<void*>(&methodHookNative<Slots>)...};
}

const std::array<void*, kMethodHookSlots> kNatives = makeNatives(std::make_index_sequence<kMethodHookSlots>());

}  // namespace

void JNICALL bindHookNatives(jvmtiEnv* jvmti, JNIEnv* env, jthread, jclass klass) {
  HookRegistry& r = hookRegistry();
  char* signature = nullptr;
  if (jvmti->GetClassSignature(klass, &signature, nullptr) != JVMTI_ERROR_NONE) return;
  std::vector<MethodHook*> hooks;
  std::string className;
  if (r.hookedNames.contains(nameFromSignature(signature))) {
    std::shared_lock lock(r.mutex);
    auto found = r.classes.find(nameFromSignature(signature));
    if (found != r.classes.end()) {
      className = found->first;
      for (auto& h : found->second.methodHooks) {
        if (h->installed) hooks.push_back(h.get());
      }
    }
  }
  jvmti->Deallocate(reinterpret_cast<unsigned char*>(signature));
  for (MethodHook* hook : hooks) {
    JNINativeMethod native{const_cast<char*>(hook->nativeName.c_str()), const_cast<char*>(kNativeDescriptor.data()),
                           kNatives[hook->slot]};
    if (env->RegisterNatives(klass, &native, 1) != JNI_OK) {
      env->ExceptionClear();
      logOnce(hook->reported, mg::format("Method hook of {} on {}.{}{} could not be bound: RegisterNatives failed",
                                         hook->ownerInLog, className, hook->method, hook->descriptor));
    }
  }
}

}  // namespace mg::transform
