#include "transform/HookDispatch.hpp"

#include <array>
#include <string>
#include <vector>

#include "marrowgate/format.hpp"
#include "transform/HookCallInFlight.hpp"
#include "transform/HookCode.hpp"
#include "transform/HookRegistry.hpp"
#include "transform/HookSites.hpp"

namespace mg::transform {
namespace {

// A method has at most 255 parameter slots.
constexpr std::size_t kMaxArguments = 256;

// What a call native left for the hooked code to fetch on this thread.
// Objects are global references: the native's local ones end with it.
struct Fetched {
  std::vector<HookValue> arguments;
  std::vector<char> isObject;
  HookValue result{};
  bool handled = false;
};
thread_local Fetched* t_fetched = nullptr;

Fetched& fetched() {
  if (t_fetched == nullptr) t_fetched = new Fetched();  // one per thread that ever changed a value
  return *t_fetched;
}

const char* kindName(BehaviourHookKind kind) {
  switch (kind) {
    case kEntryHook: return "Entry hook";
    case kExitHook: return "Exit hook";
    default: return "Call redirect";
  }
}

void report(const HookSite& site, BehaviourHook& hook, std::string_view what) {
  logOnce(hook.reported, mg::format("{} of {} on {} {}", kindName(site.kind), hook.ownerInLog, site.where, what));
}

// The hooked class, found through the dispatch class's loader (the hooked
// class's own) on first use.
jclass findHookedClass(JNIEnv* env, HookSite& site) {
  jclass local = env->FindClass(site.className.c_str());
  if (local == nullptr) {
    env->ExceptionClear();
    return nullptr;
  }
  auto global = static_cast<jclass>(env->NewGlobalRef(local));
  env->DeleteLocalRef(local);
  jclass expected = nullptr;
  if (!site.hookedClass.compare_exchange_strong(expected, global)) {
    env->DeleteGlobalRef(global);
    return expected;
  }
  return global;
}

jclass hookedClassOf(JNIEnv* env, HookSite& site) {
  if (jclass known = site.hookedClass.load(std::memory_order_acquire)) return known;
  return findHookedClass(env, site);
}

// Whether `given` (set as the letter `as`) fits a value of type `to`;
// narrows or widens it into the declared form when it does.
bool fits(JNIEnv* env, const SiteValue& to, char as, HookValue& given) {
  const std::int32_t i = given.i;
  switch (to.type) {
    case 'Z': return as == 'Z' || (as == 'I' && (i == 0 || i == 1));
    case 'B': return as == 'B' || (as == 'I' && i >= -128 && i <= 127);
    case 'C': return as == 'C' || (as == 'I' && i >= 0 && i <= 0xFFFF);
    case 'S': return as == 'S' || (as == 'I' && i >= -32768 && i <= 32767);
    case 'I': return as == 'I' || as == 'Z' || as == 'B' || as == 'C' || as == 'S';
    case 'J':
      if (as == 'I') given.j = i;
      return as == 'J' || as == 'I';
    case 'F': return as == 'F';
    case 'D':
      if (as == 'F') given.d = given.f;
      return as == 'D' || as == 'F';
    case 'V': return as == 'V';
    default: break;
  }
  if (as != 'L') return false;
  if (given.l == nullptr) return true;
  jclass declared = env->FindClass(to.className.c_str());
  if (declared == nullptr) {
    env->ExceptionClear();
    return false;
  }
  const bool instance = env->IsInstanceOf(static_cast<jobject>(given.l), declared) == JNI_TRUE;
  env->DeleteLocalRef(declared);
  return instance;
}

std::string typeName(const SiteValue& v) {
  switch (v.type) {
    case 'Z': return "boolean";
    case 'B': return "byte";
    case 'C': return "char";
    case 'S': return "short";
    case 'I': return "int";
    case 'J': return "long";
    case 'F': return "float";
    case 'D': return "double";
    case 'V': return "void";
    default: return v.className;
  }
}

// After a hook: a pending Java exception is cleared, a failure reported.
// True when its changes may be read.
// A hook filed as clearing its own pending exception is taken at its word:
// asking the JVM costs as much as the rest of a hooked call.
bool hookReturnedWell(JNIEnv* env, const HookSite& site, BehaviourHook& hook, std::int32_t status,
                      const ServiceError& error) {
  if (status == kServiceOk && hook.clearsPendingException) return true;
  if (status == kHookLeftException || (!hook.clearsPendingException && env->ExceptionCheck())) {
    if (status != kHookLeftException) env->ExceptionClear();
    report(site, hook, "left a Java exception pending; it was cleared and the hook's changes dropped");
    return false;
  }
  if (status != kServiceOk) {
    report(site, hook, mg::format("failed, its changes are dropped: {}", error.text));
    return false;
  }
  return true;
}

// hookMethodEntry's hook: it sees the receiver only, and its failures read
// as they always have.
void runEntryFn(JNIEnv* env, const HookSite& site, BehaviourHook& hook, jobject receiver, ServiceError& error) {
  if (hook.entryFn(hook.user, env, receiver, &error) != kServiceOk) {
    logOnce(hook.reported, mg::format("Method hook of {} on {} failed, its call is skipped: {}", hook.ownerInLog,
                                      site.where, error.text));
  }
  if (env->ExceptionCheck()) {
    env->ExceptionClear();
    logOnce(hook.reported, mg::format("Method hook of {} on {} left a Java exception pending; it was cleared",
                                      hook.ownerInLog, site.where));
  }
}

inline HookValue fromWire(const SiteValue& v, const jlong* longs, const jdouble* doubles, const jobject* objects) {
  HookValue out{};
  switch (v.kind) {
    case ValueKind::Long:
      if (v.type == 'J') {
        out.j = longs[v.indexInKind];
      } else {
        out.i = static_cast<std::int32_t>(longs[v.indexInKind]);
      }
      break;
    case ValueKind::Double:
      if (v.type == 'F') {
        out.f = static_cast<float>(doubles[v.indexInKind]);
      } else {
        out.d = doubles[v.indexInKind];
      }
      break;
    case ValueKind::Reference: out.l = objects[v.indexInKind]; break;
    case ValueKind::Void: break;
  }
  return out;
}

// A value as the hooked code fetches it: ints as longs, floats as doubles,
// objects as global references.
HookValue toFetched(JNIEnv* env, const SiteValue& v, const HookValue& value) {
  HookValue out{};
  switch (v.type) {
    case 'J': out.j = value.j; break;
    case 'F': out.d = value.f; break;
    case 'D': out.d = value.d; break;
    case 'L': out.l = value.l == nullptr ? nullptr : env->NewGlobalRef(static_cast<jobject>(value.l)); break;
    case 'V': break;
    default: out.j = value.i; break;
  }
  return out;
}

[[gnu::always_inline]] inline jint runHooks(JNIEnv* env, HookSite& site, jobject receiver, const jlong* longs,
                                            const jdouble* doubles, const jobject* objects) {
  const std::size_t count = site.arguments.size();
  std::array<HookValue, kMaxArguments> current;       // NOLINT: filled for the site's arguments below
  std::array<HookValue, kMaxArguments> replacements;  // NOLINT: filled only where a hook sets one
  std::array<char, kMaxArguments> replacedAs;         // NOLINT: cleared for the arguments only, below
  for (std::size_t i = 0; i < count; ++i) {
    current[i] = fromWire(site.arguments[i], longs, doubles, objects);
    replacedAs[i] = 0;
  }
  // Filled field by field: zeroing the whole record costs more than the call.
  BehaviourCall call;  // NOLINT: every field is set below
  call.jniEnv = env;
  call.hookedClass = hookedClassOf(env, site);
  call.receiver = receiver;
  call.argumentCount = static_cast<std::uint32_t>(count);
  call.argumentTypes = site.argumentTypes.c_str();
  call.arguments = current.data();
  call.replacements = replacements.data();
  call.replacedAs = replacedAs.data();
  call.resultType = site.result.type;
  call.result.j = 0;
  bool replaced = false;
  for (BehaviourHook* hook : site.hooks) {
    ServiceError error;  // NOLINT: written only on failure
    error.text[0] = '\0';
    if (hook->entryFn != nullptr) {
      runEntryFn(env, site, *hook, receiver, error);
      continue;
    }
    call.replacedResultAs = 0;
    call.handled = 0;
    const std::int32_t status = hook->fn(hook->user, &call, &error);
    const bool changesCount = hookReturnedWell(env, site, *hook, status, error);
    for (std::size_t i = 0; i < count; ++i) {
      if (replacedAs[i] == 0) continue;
      const char as = replacedAs[i];
      replacedAs[i] = 0;  // cleared for the next hook
      if (!changesCount) continue;
      if (!fits(env, site.arguments[i], as, replacements[i])) {
        report(site, *hook,
               mg::format("gave argument {} a value that is no {}; the argument is left as it was", i,
                          typeName(site.arguments[i])));
        continue;
      }
      current[i] = replacements[i];
      replaced = true;
    }
    if (!changesCount || call.handled == 0) continue;
    if (!site.cancellable) {
      report(site, *hook, "cannot cancel a constructor (it must run super() first); the call goes on");
      continue;
    }
    if (!fits(env, site.result, call.replacedResultAs, call.replacementResult)) {
      report(site, *hook, mg::format("gave a result that is no {}; the call goes on", typeName(site.result)));
      continue;
    }
    Fetched& out = fetched();
    out.result = toFetched(env, site.result, call.replacementResult);
    out.handled = true;
    return kHandled;
  }
  if (!replaced) return kGoOn;
  Fetched& out = fetched();
  out.arguments.resize(count);
  out.handled = false;
  for (std::size_t i = 0; i < count; ++i) out.arguments[i] = toFetched(env, site.arguments[i], current[i]);
  return kGoOnReplaced;
}

// Runs the exit hooks; `value` is in the declared form and comes back so.
void runExitHooks(JNIEnv* env, HookSite& site, jobject receiver, HookValue& value) {
  BehaviourCall call{env,     hookedClassOf(env, site), receiver, 0,  "", nullptr, nullptr,
                     nullptr, site.result.type,         value,    {}, 0,  0};
  for (BehaviourHook* hook : site.hooks) {
    ServiceError error;  // NOLINT: written only on failure
    error.text[0] = '\0';
    call.result = value;
    call.replacedResultAs = 0;
    const std::int32_t status = hook->fn(hook->user, &call, &error);
    if (!hookReturnedWell(env, site, *hook, status, error) || call.replacedResultAs == 0) continue;
    if (!fits(env, site.result, call.replacedResultAs, call.replacementResult)) {
      report(site, *hook,
             mg::format("gave a return value that is no {}; the value is left as it was", typeName(site.result)));
      continue;
    }
    value = call.replacementResult;
  }
}

jobject takeObject(JNIEnv* env, HookValue& slot) {
  auto global = static_cast<jobject>(slot.l);
  slot.l = nullptr;
  if (global == nullptr) return nullptr;
  jobject local = env->NewLocalRef(global);
  env->DeleteGlobalRef(global);
  return local;
}

}  // namespace

jint runCallSite(JNIEnv* env, jint id, jobject receiver, const jlong* longs, const jdouble* doubles,
                 const jobject* objects) {
  const HookCallInFlight inFlight;
  if (!inFlight.entered()) return kGoOn;  // the mods are being deleted
  HookSite* site = hookSiteAt(id);
  if (site == nullptr) return kGoOn;
  return runHooks(env, *site, receiver, longs, doubles, objects);
}

jint JNICALL wideCallNative(JNIEnv* env, jclass, jint site, jobject receiver, jlongArray longs, jdoubleArray doubles,
                            jobjectArray objects) {
  // Methods with many arguments of one kind: read out of the arrays the
  // hooked code made.
  std::vector<jlong> longValues(longs == nullptr ? 0 : env->GetArrayLength(longs));
  std::vector<jdouble> doubleValues(doubles == nullptr ? 0 : env->GetArrayLength(doubles));
  std::vector<jobject> objectValues(objects == nullptr ? 0 : env->GetArrayLength(objects));
  if (!longValues.empty()) env->GetLongArrayRegion(longs, 0, static_cast<jsize>(longValues.size()), longValues.data());
  if (!doubleValues.empty()) {
    env->GetDoubleArrayRegion(doubles, 0, static_cast<jsize>(doubleValues.size()), doubleValues.data());
  }
  for (std::size_t i = 0; i < objectValues.size(); ++i) {
    objectValues[i] = env->GetObjectArrayElement(objects, static_cast<jsize>(i));
  }
  return runCallSite(env, site, receiver, longValues.data(), doubleValues.data(), objectValues.data());
}

jlong JNICALL replacedLong(JNIEnv*, jclass, jint index) { return fetched().arguments[index].j; }
jdouble JNICALL replacedDouble(JNIEnv*, jclass, jint index) { return fetched().arguments[index].d; }
jobject JNICALL replacedObject(JNIEnv* env, jclass, jint index) { return takeObject(env, fetched().arguments[index]); }
jlong JNICALL resultLong(JNIEnv*, jclass) { return fetched().result.j; }
jdouble JNICALL resultDouble(JNIEnv*, jclass) { return fetched().result.d; }
jobject JNICALL resultObject(JNIEnv* env, jclass) { return takeObject(env, fetched().result); }
jboolean JNICALL wasHandled(JNIEnv*, jclass) { return fetched().handled ? JNI_TRUE : JNI_FALSE; }

namespace {

template <class Wire>
Wire runExitSite(JNIEnv* env, jint id, jobject receiver, Wire wire) {
  const HookCallInFlight inFlight;
  if (!inFlight.entered()) return wire;
  HookSite* site = hookSiteAt(id);
  if (site == nullptr) return wire;
  const jlong longs[] = {0};
  const jdouble doubles[] = {0};
  const jobject objects[] = {nullptr};
  HookValue value{};
  if constexpr (std::is_same_v<Wire, jlong>) {
    value = fromWire(site->result, &wire, doubles, objects);
  } else if constexpr (std::is_same_v<Wire, jdouble>) {
    value = fromWire(site->result, longs, &wire, objects);
  } else {
    value = fromWire(site->result, longs, doubles, &wire);
  }
  runExitHooks(env, *site, receiver, value);
  if constexpr (std::is_same_v<Wire, jlong>) {
    return site->result.type == 'J' ? value.j : static_cast<jlong>(value.i);
  } else if constexpr (std::is_same_v<Wire, jdouble>) {
    return site->result.type == 'F' ? static_cast<jdouble>(value.f) : value.d;
  } else {
    return static_cast<jobject>(value.l);
  }
}

}  // namespace

jlong JNICALL exitLong(JNIEnv* env, jclass, jlong value, jobject receiver, jint site) {
  return runExitSite(env, site, receiver, value);
}
jdouble JNICALL exitDouble(JNIEnv* env, jclass, jdouble value, jobject receiver, jint site) {
  return runExitSite(env, site, receiver, value);
}
jobject JNICALL exitObject(JNIEnv* env, jclass, jobject value, jobject receiver, jint site) {
  return runExitSite(env, site, receiver, value);
}
void JNICALL exitVoid(JNIEnv* env, jclass, jobject receiver, jint id) {
  const HookCallInFlight inFlight;
  if (!inFlight.entered()) return;
  HookSite* site = hookSiteAt(id);
  if (site == nullptr) return;
  HookValue none{};
  runExitHooks(env, *site, receiver, none);
}

}  // namespace mg::transform
