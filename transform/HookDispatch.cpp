#include "transform/HookDispatch.hpp"

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <type_traits>
#include <utility>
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
// The most a call native of one shape hands over (more go through arrays).
constexpr std::size_t kDirectArguments = 3 * kDirectPerKind;

// What a call native left for the hooked code to fetch on this thread.
// Objects are global references: the native's local ones end with it.
struct Fetched {
  std::vector<HookValue> arguments;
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
[[gnu::noinline]] jclass findHookedClass(JNIEnv* env, HookSite& site) {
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
[[gnu::noinline]] void runEntryFn(JNIEnv* env, const HookSite& site, BehaviourHook& hook, jobject receiver,
                                  ServiceError& error) {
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

// A value as the hooks see it, from what the call native handed over: ints
// travel as longs (whose low half is the int), floats as doubles.
inline HookValue fromWire(const SiteValue& v, const HookValue& wire) {
  if (v.type != 'F') return wire;
  HookValue out{};
  out.f = static_cast<float>(wire.d);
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

// A changed argument taken, if it fits; `own` holds the arguments from the
// first change on.
bool takeArgument(JNIEnv* env, HookSite& site, BehaviourHook& hook, BehaviourCall& call, HookValue* own,
                  std::size_t i) {
  const char as = call.replacedAs[i];
  call.replacedAs[i] = 0;  // cleared for the next hook
  if (!fits(env, site.arguments[i], as, call.replacements[i])) {
    report(site, hook,
           mg::format("gave argument {} a value that is no {}; the argument is left as it was", i,
                      typeName(site.arguments[i])));
    return false;
  }
  if (call.arguments != own) {
    std::copy_n(call.arguments, call.argumentCount, own);
    call.arguments = own;
  }
  own[i] = call.replacements[i];
  return true;
}

// A cancel or a redirect's result: kHandled when it stands.
jint takeResult(JNIEnv* env, HookSite& site, BehaviourHook& hook, const BehaviourCall& call) {
  if (!site.cancellable) {
    report(site, hook, "cannot cancel a constructor (it must run super() first); the call goes on");
    return kGoOn;
  }
  HookValue given = call.replacementResult;
  if (!fits(env, site.result, call.replacedResultAs, given)) {
    report(site, hook, mg::format("gave a result that is no {}; the call goes on", typeName(site.result)));
    return kGoOn;
  }
  Fetched& out = fetched();
  out.result = toFetched(env, site.result, given);
  out.handled = true;
  return kHandled;
}

// What an entry hook or redirect left, when it did more than return well:
// a failure or exception reported, changed arguments taken into `own`
// (`replaced` set), a cancel or result taken (kHandled).
[[gnu::noinline]] jint settleHook(JNIEnv* env, HookSite& site, BehaviourHook& hook, BehaviourCall& call, HookValue* own,
                                  std::int32_t status, const ServiceError& error, bool& replaced) {
  const bool changesCount = hookReturnedWell(env, site, hook, status, error);
  for (std::size_t i = 0; i < call.argumentCount; ++i) {
    if (call.replacedAs[i] == 0) continue;
    if (!changesCount) {
      call.replacedAs[i] = 0;
      continue;
    }
    replaced |= takeArgument(env, site, hook, call, own, i);
  }
  if (!changesCount || call.handled == 0) return kGoOn;
  return takeResult(env, site, hook, call);
}

[[gnu::noinline]] jint keepArguments(JNIEnv* env, const HookSite& site, const HookValue* arguments) {
  Fetched& out = fetched();
  const std::size_t count = site.arguments.size();
  out.arguments.resize(count);
  out.handled = false;
  for (std::size_t i = 0; i < count; ++i) out.arguments[i] = toFetched(env, site.arguments[i], arguments[i]);
  return kGoOnReplaced;
}

// The letters hooks give changed arguments as, one byte per argument,
// cleared and looked over a word at a time.
template <std::size_t Capacity>
class ReplacedLetters {
 public:
  ReplacedLetters() noexcept : words_{} {}
  char* data() noexcept { return reinterpret_cast<char*>(words_.data()); }
  bool any() const noexcept {
    std::uint64_t set = 0;
    for (const std::uint64_t w : words_) set |= w;
    return set != 0;
  }

 private:
  std::array<std::uint64_t, (Capacity + 7) / 8> words_;
};

[[gnu::noinline]] const HookValue* decodeArguments(const HookSite& site, const HookValue* wire, HookValue* own) {
  for (std::size_t i = 0; i < site.argumentCount; ++i) {
    own[i] = fromWire(site.arguments[i], wire[site.arguments[i].wireIndex]);
  }
  return own;
}

// The entry hooks or redirects of a site with at most Capacity arguments.
// A hook that returns well and changes nothing costs a few instructions
// here; everything else is settled out of line. Plain: every hook is a
// behaviour hook that clears what it leaves pending.
template <std::size_t Capacity, bool Plain>
[[gnu::always_inline]] inline jint runHooks(JNIEnv* env, HookSite& site, jobject receiver, const HookValue* wire) {
  // What the call needs of the site, read before the record is written: a
  // load that follows stores whose addresses look alike can wait for them.
  jclass hookedClass = site.hookedClass.load(std::memory_order_acquire);
  const SiteHook* hook = site.hooks.data();
  const SiteHook* const end = hook + site.hooks.size();
  const std::uint32_t count = site.argumentCount;
  const char* const letters = site.argumentLetters;
  const char resultType = site.resultType;
  const bool inOrder = site.argumentsAsHandedOver;
  if (hookedClass == nullptr) hookedClass = findHookedClass(env, site);
  std::array<HookValue, Capacity> own;           // NOLINT: the arguments, once decoded or changed
  std::array<HookValue, Capacity> replacements;  // NOLINT: filled only where a hook sets one
  ReplacedLetters<Capacity> replacedAs;
  // Filled field by field: zeroing the whole record costs more than the call.
  BehaviourCall call;  // NOLINT: every field is set below
  call.jniEnv = env;
  call.hookedClass = hookedClass;
  call.receiver = receiver;
  call.argumentCount = count;
  call.argumentTypes = letters;
  call.arguments = inOrder ? wire : decodeArguments(site, wire, own.data());
  call.replacements = replacements.data();
  call.replacedAs = replacedAs.data();
  call.resultType = resultType;
  call.result.j = 0;
  ServiceError error;  // NOLINT: written only on failure, and then cleared again
  error.text[0] = '\0';
  bool replaced = false;
  for (; hook != end; ++hook) {
    if constexpr (!Plain) {
      if (hook->hook->entryFn != nullptr) {
        runEntryFn(env, site, *hook->hook, receiver, error);
        error.text[0] = '\0';
        continue;
      }
    }
    call.replacedResultAs = 0;
    call.handled = 0;
    const std::int32_t status = hook->fn(hook->user, &call, &error);
    if (status == kServiceOk && call.handled == 0 && !replacedAs.any() &&
        (Plain || hook->hook->clearsPendingException)) {
      continue;
    }
    const jint answer = settleHook(env, site, *hook->hook, call, own.data(), status, error, replaced);
    error.text[0] = '\0';
    if (answer == kHandled) return kHandled;
  }
  return replaced ? keepArguments(env, site, call.arguments) : kGoOn;
}

// A call from inside a hook (or on a thread without kept records): its
// record on the stack.
[[gnu::noinline]] jint runPlainHooks(JNIEnv* env, HookSite& site, jobject receiver, const HookValue* wire) {
  return runHooks<kDirectArguments, true>(env, site, receiver, wire);
}

// Sites with many arguments, or with hooks the loader looks after itself.
[[gnu::noinline]] jint runOtherHooks(JNIEnv* env, HookSite& site, jobject receiver, const HookValue* wire) {
  return runHooks<kMaxArguments, false>(env, site, receiver, wire);
}

// What an exit hook left, when it did more than return well: a failure or
// exception reported, or its return value taken into `value` if it fits.
[[gnu::noinline]] void settleExitHook(JNIEnv* env, const HookSite& site, BehaviourHook& hook, const BehaviourCall& call,
                                      std::int32_t status, const ServiceError& error, HookValue& value) {
  if (!hookReturnedWell(env, site, hook, status, error) || call.replacedResultAs == 0) return;
  HookValue given = call.replacementResult;
  if (!fits(env, site.result, call.replacedResultAs, given)) {
    report(site, hook,
           mg::format("gave a return value that is no {}; the value is left as it was", typeName(site.result)));
    return;
  }
  value = given;
}

// Runs the exit hooks; `value` is in the declared form and comes back so.
template <bool Plain>
[[gnu::always_inline]] inline void runExitHooks(JNIEnv* env, HookSite& site, jobject receiver, HookValue& value) {
  jclass hookedClass = site.hookedClass.load(std::memory_order_acquire);
  const SiteHook* hook = site.hooks.data();
  const SiteHook* const end = hook + site.hooks.size();
  const char resultType = site.resultType;
  if (hookedClass == nullptr) hookedClass = findHookedClass(env, site);
  BehaviourCall call;  // NOLINT: every field is set below
  call.jniEnv = env;
  call.hookedClass = hookedClass;
  call.receiver = receiver;
  call.argumentCount = 0;
  call.argumentTypes = "";
  call.arguments = nullptr;
  call.replacements = nullptr;
  call.replacedAs = nullptr;
  call.resultType = resultType;
  call.handled = 0;
  ServiceError error;  // NOLINT: written only on failure, and then cleared again
  error.text[0] = '\0';
  for (; hook != end; ++hook) {
    call.result = value;
    call.replacedResultAs = 0;
    const std::int32_t status = hook->fn(hook->user, &call, &error);
    if (status == kServiceOk && call.replacedResultAs == 0 && (Plain || hook->hook->clearsPendingException)) continue;
    settleExitHook(env, site, *hook->hook, call, status, error, value);
    error.text[0] = '\0';
  }
}

[[gnu::noinline]] void runCheckedExitHooks(JNIEnv* env, HookSite& site, jobject receiver, HookValue& value) {
  runExitHooks<false>(env, site, receiver, value);
}

[[gnu::noinline]] void runPlainExitHooks(JNIEnv* env, HookSite& site, jobject receiver, HookValue& value) {
  runExitHooks<true>(env, site, receiver, value);
}

}  // namespace

// A thread's records of the calls it makes outside any hook (most calls),
// one per slot of sites: a record keeps what does not change between calls
// of its site on this thread, so that a call writes only its own values.
// Between calls every field a hook changes is clear (the letters, handled,
// replacedResultAs, the error text): the settling puts them back.
struct ThreadCallRecords {
  static constexpr std::size_t kSlots = 8;
  struct Kept {
    const HookSite* site = nullptr;
    BehaviourCall call{};
  };
  std::array<Kept, kSlots> kept;
  std::array<HookValue, kDirectArguments> own{};
  std::array<HookValue, kDirectArguments> replacements{};
  ReplacedLetters<kDirectArguments> replacedAs;
  ServiceError error{};
};

namespace {

using KeptRecord = ThreadCallRecords::Kept;

// The thread's record for a site, made or refilled; null when none can be
// kept (no memory, or the hooked class not found yet).
[[gnu::noinline]] KeptRecord* keepRecord(JNIEnv* env, HookCallCounter& counter, HookSite& site, jint id) {
  if (counter.records == nullptr) counter.records = new (std::nothrow) ThreadCallRecords();
  ThreadCallRecords* records = counter.records;
  if (records == nullptr) return nullptr;
  jclass hookedClass = site.hookedClass.load(std::memory_order_acquire);
  if (hookedClass == nullptr) hookedClass = findHookedClass(env, site);
  if (hookedClass == nullptr) return nullptr;
  KeptRecord& record = records->kept[static_cast<std::size_t>(id) % ThreadCallRecords::kSlots];
  BehaviourCall& call = record.call;
  call = BehaviourCall{};
  call.jniEnv = env;  // kept with the record: a thread attached again has a new one
  call.hookedClass = hookedClass;
  call.argumentCount = site.kind == kExitHook ? 0 : site.argumentCount;
  call.argumentTypes = site.kind == kExitHook ? "" : site.argumentLetters;
  if (site.kind != kExitHook) {
    call.replacements = records->replacements.data();
    call.replacedAs = records->replacedAs.data();
  }
  call.resultType = site.resultType;
  record.site = &site;
  return &record;
}

// The thread's kept record for a call outside any hook, if there is one.
[[gnu::always_inline]] inline KeptRecord* keptRecord(JNIEnv* env, bool outermost, HookCallCounter* counter,
                                                     HookSite& site, jint id) {
  if (!outermost) return nullptr;
  if (ThreadCallRecords* records = counter->records) {
    KeptRecord& record = records->kept[static_cast<std::uint32_t>(id) % ThreadCallRecords::kSlots];
    if (record.site == &site && record.call.jniEnv == env) return &record;
  }
  return keepRecord(env, *counter, site, id);
}

// settleHook for a kept record: what the hook changed is cleared after.
[[gnu::noinline]] jint settleKeptHook(JNIEnv* env, HookSite& site, const SiteHook& hook, BehaviourCall& call,
                                      ThreadCallRecords& records, std::int32_t status, bool& replaced) {
  const jint answer = settleHook(env, site, *hook.hook, call, records.own.data(), status, records.error, replaced);
  call.handled = 0;
  call.replacedResultAs = 0;
  records.error.text[0] = '\0';
  return answer;
}

// The entry hooks or redirects of a plain site, on a kept record.
[[gnu::always_inline]] inline jint runKeptHooks(JNIEnv* env, HookSite& site, KeptRecord& record,
                                                ThreadCallRecords& records, jobject receiver, const HookValue* wire) {
  BehaviourCall& call = record.call;
  call.receiver = receiver;
  call.arguments = site.argumentsAsHandedOver ? wire : decodeArguments(site, wire, records.own.data());
  bool replaced = false;
  for (const SiteHook& hook : site.hooks) {
    const std::int32_t status = hook.fn(hook.user, &call, &records.error);
    if (status == kServiceOk && call.handled == 0 && !records.replacedAs.any()) continue;
    if (settleKeptHook(env, site, hook, call, records, status, replaced) == kHandled) return kHandled;
  }
  return replaced ? keepArguments(env, site, call.arguments) : kGoOn;
}

[[gnu::noinline]] void settleKeptExitHook(JNIEnv* env, const HookSite& site, const SiteHook& hook, BehaviourCall& call,
                                          ServiceError& error, std::int32_t status, HookValue& value) {
  settleExitHook(env, site, *hook.hook, call, status, error, value);
  call.replacedResultAs = 0;
  error.text[0] = '\0';
}

// The exit hooks of a plain site, on a kept record.
[[gnu::always_inline]] inline void runKeptExitHooks(JNIEnv* env, HookSite& site, KeptRecord& record,
                                                    ServiceError& error, jobject receiver, HookValue& value) {
  BehaviourCall& call = record.call;
  call.receiver = receiver;
  for (const SiteHook& hook : site.hooks) {
    call.result = value;
    const std::int32_t status = hook.fn(hook.user, &call, &error);
    if (status == kServiceOk && call.replacedResultAs == 0) continue;
    settleKeptExitHook(env, site, hook, call, error, status, value);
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

// A call native's whole work; inline in the natives of few values, so that
// their calls take one function less.
[[gnu::always_inline]] inline jint callSite(JNIEnv* env, jint id, jobject receiver, const HookValue* wire) {
  const HookCallInFlight inFlight;
  if (!inFlight.entered()) return kGoOn;  // the mods are being deleted
  HookSite* site = hookSiteAt(id);
  if (site == nullptr) return kGoOn;
  if (site->argumentCount > kDirectArguments || !site->plainHooks) return runOtherHooks(env, *site, receiver, wire);
  HookCallCounter* counter = inFlight.counter();
  if (KeptRecord* record = keptRecord(env, inFlight.outermost(), counter, *site, id)) {
    return runKeptHooks(env, *site, *record, *counter->records, receiver, wire);
  }
  return runPlainHooks(env, *site, receiver, wire);
}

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

template <std::size_t>
using LongArgument = jlong;
template <std::size_t>
using DoubleArgument = jdouble;
template <std::size_t>
using ObjectArgument = jobject;

// Natives of at most this many values carry the call's work inline (about
// 1 KB of code each); the others call runCallSite.
constexpr std::size_t kInlinedValues = 4;

template <class Longs, class Doubles, class Objects>
struct CallNative;

// One C function per shape: JNI passes each argument in its own register or
// stack slot, so the function's parameters must match the Java descriptor.
template <std::size_t... L, std::size_t... D, std::size_t... O>
struct CallNative<std::index_sequence<L...>, std::index_sequence<D...>, std::index_sequence<O...>> {
  static jint JNICALL call(JNIEnv* env, jclass, jint site, jobject receiver, LongArgument<L>... longs,
                           DoubleArgument<D>... doubles, ObjectArgument<O>... objects) {
    const HookValue wire[] = {handedOver(longs)..., handedOver(doubles)..., handedOver(objects)..., HookValue{}};
    if constexpr (sizeof...(L) + sizeof...(D) + sizeof...(O) <= kInlinedValues) {
      return callSite(env, site, receiver, wire);
    } else {
      return runCallSite(env, site, receiver, wire);
    }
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
std::vector<void*> callNativesOf(std::index_sequence<Shapes...>) {
  return {callNativeOf<Shapes>()...};
}

}  // namespace

jint runCallSite(JNIEnv* env, jint id, jobject receiver, const HookValue* wire) {
  return callSite(env, id, receiver, wire);
}

std::vector<void*> callNatives() { return callNativesOf(std::make_index_sequence<kCounts * kCounts * kCounts>()); }

jint JNICALL wideCallNative(JNIEnv* env, jclass, jint site, jobject receiver, jlongArray longs, jdoubleArray doubles,
                            jobjectArray objects) {
  // Methods with many arguments of one kind: read out of the arrays the
  // hooked code made, into the order a call native hands them over.
  const jsize longCount = longs == nullptr ? 0 : env->GetArrayLength(longs);
  const jsize doubleCount = doubles == nullptr ? 0 : env->GetArrayLength(doubles);
  const jsize objectCount = objects == nullptr ? 0 : env->GetArrayLength(objects);
  std::vector<HookValue> wire(static_cast<std::size_t>(longCount) + doubleCount + objectCount + 1);
  std::vector<jlong> longValues(longCount);
  std::vector<jdouble> doubleValues(doubleCount);
  if (longCount > 0) env->GetLongArrayRegion(longs, 0, longCount, longValues.data());
  if (doubleCount > 0) env->GetDoubleArrayRegion(doubles, 0, doubleCount, doubleValues.data());
  std::size_t at = 0;
  for (const jlong v : longValues) wire[at++].j = v;
  for (const jdouble v : doubleValues) wire[at++].d = v;
  for (jsize i = 0; i < objectCount; ++i) wire[at++].l = env->GetObjectArrayElement(objects, i);
  return runCallSite(env, site, receiver, wire.data());
}

jlong JNICALL replacedLong(JNIEnv*, jclass, jint index) { return fetched().arguments[index].j; }
jdouble JNICALL replacedDouble(JNIEnv*, jclass, jint index) { return fetched().arguments[index].d; }
jobject JNICALL replacedObject(JNIEnv* env, jclass, jint index) { return takeObject(env, fetched().arguments[index]); }
jlong JNICALL resultLong(JNIEnv*, jclass) { return fetched().result.j; }
jdouble JNICALL resultDouble(JNIEnv*, jclass) { return fetched().result.d; }
jobject JNICALL resultObject(JNIEnv* env, jclass) { return takeObject(env, fetched().result); }
jboolean JNICALL wasHandled(JNIEnv*, jclass) { return fetched().handled ? JNI_TRUE : JNI_FALSE; }

namespace {

[[gnu::always_inline]] inline void exitSite(JNIEnv* env, const HookCallInFlight& inFlight, HookSite& site, jint id,
                                            jobject receiver, HookValue& value) {
  if (!site.plainHooks) {
    runCheckedExitHooks(env, site, receiver, value);
  } else if (KeptRecord* record = keptRecord(env, inFlight.outermost(), inFlight.counter(), site, id)) {
    runKeptExitHooks(env, site, *record, inFlight.counter()->records->error, receiver, value);
  } else {
    runPlainExitHooks(env, site, receiver, value);
  }
}

template <class Wire>
Wire runExitSite(JNIEnv* env, jint id, jobject receiver, Wire wire) {
  const HookCallInFlight inFlight;
  if (!inFlight.entered()) return wire;
  HookSite* site = hookSiteAt(id);
  if (site == nullptr) return wire;
  HookValue value{};
  if constexpr (std::is_same_v<Wire, jlong>) {
    value.j = wire;
  } else if constexpr (std::is_same_v<Wire, jdouble>) {
    value.d = wire;
  } else {
    value.l = wire;
  }
  value = fromWire(site->result, value);
  exitSite(env, inFlight, *site, id, receiver, value);
  if constexpr (std::is_same_v<Wire, jlong>) {
    return site->resultType == 'J' ? value.j : static_cast<jlong>(value.i);
  } else if constexpr (std::is_same_v<Wire, jdouble>) {
    return site->resultType == 'F' ? static_cast<jdouble>(value.f) : value.d;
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
  exitSite(env, inFlight, *site, id, receiver, none);
}

}  // namespace mg::transform
