// The mod's side of class and method hooks: the mod's C++ functions are
// wrapped in C functions of this module, so no exception and no object of
// this module's runtime ever reaches the loader.
#include "marrowgate/jvm/Hooks.hpp"

#include <cstddef>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "EnvHandOuts.hpp"
#include "marrowgate/Services.hpp"
#include "marrowgate/jvm/Jvm.hpp"

namespace mg::jvm {
namespace {

void setError(ServiceError* error, const char* text) noexcept {
  std::snprintf(error->text, sizeof error->text, "%s", text);
}

void describeCurrentException(ServiceError* error) noexcept {
  try {
    throw;
  } catch (const std::exception& e) {
    std::string text = std::string("threw ") + e.what();
    setError(error, text.c_str());
  } catch (...) {
    setError(error, "threw an exception that is not a std::exception");
  }
}

std::int32_t runBytesHook(void* user, const char*, const std::uint8_t* bytes, std::size_t size, void* sink,
                          EmitBytesFn emit, ServiceError* error) {
  try {
    auto& hook = *static_cast<ClassBytesHook*>(user);
    auto replaced = hook(std::span<const std::uint8_t>(bytes, size));
    if (!replaced) return kHookUnchanged;
    emit(sink, replaced->data(), replaced->size());
    return kHookReplaced;
  } catch (...) {
    describeCurrentException(error);
    return kServiceFailed;
  }
}

std::int32_t runModelHook(void* user, const char*, const std::uint8_t* bytes, std::size_t size, void* sink,
                          EmitBytesFn emit, ServiceError* error) {
  try {
    auto read = classfile::ClassFile::tryRead(std::span<const std::uint8_t>(bytes, size));
    if (!read) {
      setError(error, ("could not read the class: " + read.error).c_str());
      return kServiceFailed;
    }
    auto& hook = *static_cast<ClassModelHook*>(user);
    hook(*read.classFile);
    if (!read.classFile->edited()) return kHookUnchanged;
    const std::vector<std::uint8_t> out = read.classFile->write();
    emit(sink, out.data(), out.size());
    return kHookReplaced;
  } catch (...) {
    describeCurrentException(error);
    return kServiceFailed;
  }
}

std::int32_t runMethodHook(void* user, void* env, void* receiver, ServiceError* error) {
  try {
    auto& hook = *static_cast<MethodEntryHook*>(user);
    hook(static_cast<JNIEnv*>(env), static_cast<jobject>(receiver));
    return kServiceOk;
  } catch (...) {
    describeCurrentException(error);
    return kServiceFailed;
  }
}

std::int32_t runBehaviourHook(void* user, BehaviourCall* call, ServiceError* error) {
  const std::uint32_t handOuts = detail::envHandOuts();
  HookedCall view(*call);
  std::int32_t status = kServiceOk;
  try {
    (*static_cast<BehaviourHook*>(user))(view);
  } catch (...) {
    describeCurrentException(error);
    status = kServiceFailed;
  }
  // Only a hook that could reach JNI can have left an exception pending;
  // asking the JVM costs as much as the rest of the call.
  if (view.tookEnv() || detail::envHandOuts() != handOuts) {
    auto* jni = static_cast<JNIEnv*>(call->jniEnv);
    if (jni->ExceptionCheck()) {
      jni->ExceptionClear();
      return kHookLeftException;
    }
  }
  return status;
}

// The table, with the calling thread known to the JVM (the loader looks the
// class up among the loaded ones, which needs it).
Result<const Services*> hookServices() {
  const Services* table = mg::detail::findServices();
  if (table == nullptr) return Result<const Services*>::fail(mg::detail::missingServicesReason());
  if (table->addClassHook == nullptr || table->addMethodHook == nullptr) {
    return Result<const Services*>::fail("the loader offers no hooks");
  }
  if (auto e = env(); !e) return Result<const Services*>::fail(e.error());
  return Result<const Services*>::ok(table);
}

template <class Hook>
Status addClassHook(std::string_view className, Hook hook, ClassHookFn run) {
  auto table = hookServices();
  if (!table) return Status::fail(table.error());
  // Lives as long as the process: the loader may call it until the end,
  // and a refused hook too may still be running on a thread that loads the
  // class (a loaded class's hook runs before the JVM refuses the result).
  const std::string name(className);
  auto* owned = new Hook(std::move(hook));
  ServiceError error{};
  if ((*table)->addClassHook(name.c_str(), run, owned, &error) != kServiceOk) return Status::fail(error.text);
  return Status::ok();
}

}  // namespace

Status hookClassBytes(std::string_view className, ClassBytesHook hook) {
  return addClassHook(className, std::move(hook), &runBytesHook);
}

Status hookClass(std::string_view className, ClassModelHook hook) {
  return addClassHook(className, std::move(hook), &runModelHook);
}

Status hookMethodEntry(std::string_view className, std::string_view methodName, std::string_view descriptor,
                       MethodEntryHook hook) {
  auto table = hookServices();
  if (!table) return Status::fail(table.error());
  auto owned = std::make_unique<MethodEntryHook>(std::move(hook));
  ServiceError error{};
  const std::string cls(className), method(methodName), desc(descriptor);
  if ((*table)->addMethodHook(cls.c_str(), method.c_str(), desc.c_str(), &runMethodHook, owned.get(), &error) !=
      kServiceOk) {
    return Status::fail(error.text);
  }
  owned.release();
  return Status::ok();
}

namespace {

Status addBehaviourHook(BehaviourHookKind kind, std::string_view className, std::string_view methodName,
                        std::string_view descriptor, const CallSite* callee, BehaviourHook hook) {
  auto table = hookServices();
  if (!table) return Status::fail(table.error());
  if ((*table)->version < 4 || (*table)->size < offsetof(Services, addBehaviourHook) + sizeof(void*) ||
      (*table)->addBehaviourHook == nullptr) {
    return Status::fail(
        "the loader is too old for entry and exit hooks and call redirects (they came with "
        "services version 4)");
  }
  // runBehaviourHook clears what a hook leaves pending; a loader of version 4
  // looks after every call itself.
  const std::int32_t kindField = (*table)->version >= 5 ? (kind | kHookClearsPendingException) : kind;
  auto owned = std::make_unique<BehaviourHook>(std::move(hook));
  const std::string cls(className), method(methodName), desc(descriptor);
  std::string owner, name, calleeDesc;
  BehaviourHookTarget target{kindField, cls.c_str(), method.c_str(), desc.c_str(), nullptr, nullptr, nullptr, 0};
  if (callee != nullptr) {
    owner = callee->owner;
    name = callee->name;
    calleeDesc = callee->descriptor;
    target.calleeOwner = owner.c_str();
    target.calleeName = name.c_str();
    target.calleeDescriptor = calleeDesc.c_str();
    target.occurrence = callee->occurrence;
  }
  ServiceError error{};
  if ((*table)->addBehaviourHook(&target, &runBehaviourHook, owned.get(), &error) != kServiceOk) {
    return Status::fail(error.text);
  }
  // Kept for the process: the hooked method may run until the end.
  owned.release();
  return Status::ok();
}

}  // namespace

Status hookEntry(std::string_view className, std::string_view methodName, std::string_view descriptor,
                 BehaviourHook hook) {
  return addBehaviourHook(kEntryHook, className, methodName, descriptor, nullptr, std::move(hook));
}

Status hookExit(std::string_view className, std::string_view methodName, std::string_view descriptor,
                BehaviourHook hook) {
  return addBehaviourHook(kExitHook, className, methodName, descriptor, nullptr, std::move(hook));
}

Status redirectCall(std::string_view className, std::string_view methodName, std::string_view descriptor,
                    const CallSite& call, BehaviourHook hook) {
  return addBehaviourHook(kCallRedirect, className, methodName, descriptor, &call, std::move(hook));
}

}  // namespace mg::jvm
