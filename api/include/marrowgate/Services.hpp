#pragma once
// The table through which the loader hands its services to mods. It is a
// plain C-layout structure, the data symbol "mg_services" of
// MarrowgateApi.mgmod, filled by the loader before any mod module is opened.
// Mods reach it through the SDK only (marrowgate/Game.hpp,
// marrowgate/jvm/Jvm.hpp, marrowgate/jvm/Hooks.hpp, marrowgate/Interfaces.hpp,
// LoggerManager).
//
// Rules that keep old mods and old loaders working together:
// - `version` and `size` come first and never move; fields are only appended,
//   each new one raising `version`; a reader checks `size` before reading a
//   field past the first version's end.
// - Everything that can fail is a C function pointer returning a status and
//   writing its reason into a buffer of the caller: on Windows every DLL has
//   its own C++ runtime, so no exception and no ownership crosses.
#include <cstddef>
#include <cstdint>

#include "marrowgate/LoaderVersion.hpp"

namespace mg {

namespace logging {
class Provider;
}

inline constexpr const char* kServicesSymbol = "mg_services";
inline constexpr std::uint32_t kServicesVersion = 5;

// Status of a table function and of the hook functions a mod hands in.
enum ServiceStatus : std::int32_t {
  kServiceOk = 0,
  kServiceFailed = 1,
  kHookUnchanged = 0,
  kHookReplaced = 2,
  // A behaviour hook filed with kHookClearsPendingException left a Java
  // exception pending and cleared it itself.
  kHookLeftException = 3,
};

// Where a function writes why it failed; owned by the caller.
struct ServiceError {
  char text[1024];
};

// A class hook as the loader calls it. A replacement is handed back through
// `emit` (the loader copies it) before returning kHookReplaced.
using EmitBytesFn = void (*)(void* sink, const std::uint8_t* bytes, std::size_t size);
using ClassHookFn = std::int32_t (*)(void* user, const char* className, const std::uint8_t* bytes, std::size_t size,
                                     void* sink, EmitBytesFn emit, ServiceError* error);
// A method entry hook: `jniEnv` is a JNIEnv*, `receiver` a jobject (null in a
// static method).
using MethodHookFn = std::int32_t (*)(void* user, void* jniEnv, void* receiver, ServiceError* error);

// A value of a hooked call, as JNI's jvalue holds it: `i` for boolean, byte,
// char, short and int, `l` a jobject (objects and arrays).
union HookValue {
  std::int32_t i;
  std::int64_t j;
  float f;
  double d;
  void* l;
};

// What a behaviour hook sees of one call, and where it leaves its changes.
// Types are JNI letters: Z B C S I J F D, L for objects and arrays, V for
// void. The loader reads a change only from a hook that returned kServiceOk,
// and checks it against the method's types. The record is valid during the
// hook's call only (the loader keeps it for the thread's later calls); a
// hook writes nothing but the replacement fields, `handled` and `error`.
struct BehaviourCall {
  void* jniEnv;       // JNIEnv*
  void* hookedClass;  // jclass of the hooked method's class
  void* receiver;     // jobject; null in a static method, a static call and at a constructor's entry
  std::uint32_t argumentCount;
  const char* argumentTypes;    // argumentCount letters
  const HookValue* arguments;   // as they stand (earlier hooks' changes included)
  HookValue* replacements;      // where a hook puts a new argument i ...
  char* replacedAs;             // ... and the letter it gave it as (0: left alone)
  char resultType;              // the method's (a redirect: the called method's) return type
  HookValue result;             // an exit hook: the value about to be returned
  HookValue replacementResult;  // a new result, a cancel's or a redirect's value ...
  char replacedResultAs;        // ... and the letter it was given as (0: none)
  std::int32_t handled;         // entry: cancelled; redirect: the hook gave the result
};
using BehaviourHookFn = std::int32_t (*)(void* user, BehaviourCall* call, ServiceError* error);

enum BehaviourHookKind : std::int32_t {
  kEntryHook = 1,
  kExitHook = 2,
  kCallRedirect = 3,
};
// Version 5. Or'd into BehaviourHookTarget::kind: the hook's function looks
// for a Java exception it left pending, clears it and answers
// kHookLeftException, so the loader need not ask the JVM after every call
// (which costs as much as the rest of a hooked call).
inline constexpr std::int32_t kHookClearsPendingException = 0x100;

// Which method a behaviour hook is on; for a redirect also the call inside
// it (owner as the call site names it) and which one: 0 every call, n the
// n-th in bytecode order.
struct BehaviourHookTarget {
  std::int32_t kind;
  const char* className;
  const char* methodName;
  const char* descriptor;
  const char* calleeOwner;
  const char* calleeName;
  const char* calleeDescriptor;
  std::int32_t occurrence;
};

struct Services {
  std::uint32_t version;
  std::uint32_t size;  // bytes the loader filled in
  void* javaVm;        // JavaVM*, null before the loader's init call
  // The game's arguments as the JVM received them, standard UTF-8.
  const char* const* gameArguments;
  std::size_t gameArgumentCount;
  const char* gameVersion;  // the --version value, null when absent
  logging::Provider* loggingProvider;
  // `fn` must lie in the calling mod's module: the loader orders hooks by it.
  std::int32_t (*addClassHook)(const char* className, ClassHookFn fn, void* user, ServiceError* error);
  std::int32_t (*addMethodHook)(const char* className, const char* methodName, const char* descriptor, MethodHookFn fn,
                                void* user, ServiceError* error);
  // Version 2. The loader's own version (read it through mg::loaderVersion()).
  Version loaderVersion;
  // Version 3. Interfaces between mods (read them through marrowgate/Interfaces.hpp):
  // `table` lies in the publishing module's static storage and is never
  // freed; a second publish of `name` is refused, naming the module that
  // holds it.
  std::int32_t (*publishInterface)(const char* name, std::uint32_t version, const void* table, ServiceError* error);
  // The table published as `name` when its version is at least `minVersion`;
  // its version goes into `*version`.
  std::int32_t (*findInterface)(const char* name, std::uint32_t minVersion, const void** table, std::uint32_t* version,
                                ServiceError* error);
  // Version 4. Entry and exit hooks and call redirects; `fn` must lie in the
  // calling mod's module, as for the other hooks. Version 5 adds no field: it
  // takes kHookClearsPendingException in `target->kind`.
  std::int32_t (*addBehaviourHook)(const BehaviourHookTarget* target, BehaviourHookFn fn, void* user,
                                   ServiceError* error);
};

namespace detail {
// The loader's table when it is in the process and complete enough to hold
// the first version's fields; null otherwise. Part of the SDK's library.
const Services* findServices() noexcept;
// Why findServices() found nothing, for messages.
const char* missingServicesReason() noexcept;
}  // namespace detail

}  // namespace mg
