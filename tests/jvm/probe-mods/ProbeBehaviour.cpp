// Entry and exit hooks and call redirects on one method of each kind of the
// behaviour table (tests/jvm/behaviour-table), each with an effect the table
// prints, and the ways a behaviour hook can fail. Outcomes of asking are
// logged under "ProbeBehaviour".
#include <atomic>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

#include "marrowgate/Services.hpp"
#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "marrowgate/mod/Register.hpp"

using mg::jvm::HookedCall;
using mg::logging::Level;

namespace {

// Most hooks below target this class.
constexpr std::string_view kTargets = "hooked/Targets";

// A null reference reads as "null"; if the JVM cannot supply the characters the result is empty,
// and the buffer is released only when one was obtained.
std::string text(JNIEnv* env, jobject s) {
  if (s == nullptr) return "null";
  const char* chars = env->GetStringUTFChars(static_cast<jstring>(s), nullptr);
  std::string out = chars != nullptr ? chars : "";
  if (chars != nullptr) env->ReleaseStringUTFChars(static_cast<jstring>(s), chars);
  return out;
}

// A hook filed through the services table without the SDK: the loader looks
// for the exception it leaves pending.
std::int32_t leavePending(void*, mg::BehaviourCall* call, mg::ServiceError*) {
  // FindClass on a missing class leaves a NoClassDefFoundError pending; replacement slot 0 is then
  // set to the int 1000 and success is returned anyway.
  static_cast<JNIEnv*>(call->jniEnv)->FindClass("probe/DoesNotExist");
  call->replacements[0].i = 1000;
  call->replacedAs[0] = 'I';
  return mg::kServiceOk;
}

mg::Status fileInC(const char* method, mg::BehaviourHookFn fn) {
  const mg::Services* table = mg::detail::findServices();
  if (table == nullptr || table->addBehaviourHook == nullptr) return mg::Status::fail("no services table");
  // A string_view need not end in a null, so the name is copied to get a C string that lives until
  // the call returns.
  const std::string targets(kTargets);
  mg::BehaviourHookTarget target{mg::kEntryHook, targets.c_str(), method, "(I)I", nullptr, nullptr, nullptr, 0};
  mg::ServiceError error{};
  if (table->addBehaviourHook(&target, fn, nullptr, &error) != mg::kServiceOk) return mg::Status::fail(error.text);
  return mg::Status::ok();
}

jstring string(JNIEnv* env, const std::string& value) { return env->NewStringUTF(value.c_str()); }

void setStringField(JNIEnv* env, jobject target, const char* field, const std::string& value) {
  jclass cls = env->GetObjectClass(target);
  // The field is looked up by name, with type String, on the object's runtime class.
  env->SetObjectField(target, env->GetFieldID(cls, field, "Ljava/lang/String;"), string(env, value));
}

std::string stringField(JNIEnv* env, jobject target, const char* field) {
  jclass cls = env->GetObjectClass(target);
  return text(env, env->GetObjectField(target, env->GetFieldID(cls, field, "Ljava/lang/String;")));
}

class ProbeBehaviour final : public mg::mod::Base {
 public:
  explicit ProbeBehaviour(const mg::mod::Context&)
      : log_(mg::logging::LoggerManager::instance().provider().createShared(
            "ProbeBehaviour", mg::logging::kLoaderLoggerName, Level::Info)) {}

  void start() override {
    // Hooks that log capture this copy, so the logger lives as long as any hook that holds it.
    auto log = log_;
    // Two entry hooks share twice(I)I: an argument of 5 becomes 7, so twice(5) runs as twice(7),
    // and only an argument of 100 makes the second hook throw.
    report("static entry", mg::jvm::hookEntry(kTargets, "twice", "(I)I", [](HookedCall& c) {
             if (c.argument(0).i == 5) c.setArgument(0, 7);
           }));
    report("throwing entry", mg::jvm::hookEntry(kTargets, "twice", "(I)I", [](HookedCall& c) {
             if (c.argument(0).i == 100) throw std::runtime_error("probe behaviour hook failure");
           }));
    report("instance exit", mg::jvm::hookExit(kTargets, "add", "(JD)J", [](HookedCall& c) {
             // The cast keeps the result a jlong, so if add returns 3 its caller receives 1003.
             c.setResult(static_cast<jlong>(c.result().j + 1000));
           }));
    // Setting a result on entry is the cancel the label names: the call yields "cancelled".
    report("final cancel", mg::jvm::hookEntry(kTargets, "greet", "(Ljava/lang/String;)Ljava/lang/String;",
                                              [](HookedCall& c) { c.setResult(string(c.env(), "cancelled")); }));
    // The result is multiplied by ten, so 4 becomes 40.
    report("synchronized exit",
           mg::jvm::hookExit(kTargets, "counter", "()I", [](HookedCall& c) { c.setResult(c.result().i * 10); }));
    report("private entry", mg::jvm::hookEntry(kTargets, "secret", "(I)I",
                                               [](HookedCall& c) { c.setArgument(0, c.argument(0).i + 1); }));
    report("interface default exit",
           mg::jvm::hookExit("hooked/Shape", "describe", "()Ljava/lang/String;", [](HookedCall& c) {
             // Wraps the default method's result, so "x" becomes "hooked x".
             c.setResult(string(c.env(), "hooked " + text(c.env(), c.result().l)));
           }));
    report("interface static cancel",
           mg::jvm::hookEntry("hooked/Shape", "unit", "()I", [](HookedCall& c) { c.setResult(42); }));
    report("interface private exit",
           mg::jvm::hookExit("hooked/Shape", "inner", "()Ljava/lang/String;", [](HookedCall& c) {
             c.setResult(string(c.env(), text(c.env(), c.result().l) + " hooked"));
           }));
    // The legacy form receives only the JNI env and the receiver; the log records whether a
    // receiver came.
    report("interface default legacy entry",
           mg::jvm::hookMethodEntry("hooked/Shape", "corners", "()I", [log](JNIEnv*, jobject receiver) {
             log->log(Level::Info, "corners entered, receiver {}", receiver != nullptr ? "given" : "null");
           }));
    // Three hooks share Box.<init>(I)V: entry multiplies the argument by ten, so new Box(3) builds
    // with 30; exit appends "+exit" to seenBy; and the redirect replaces the constructor's call of
    // initialise().
    report("constructor entry", mg::jvm::hookEntry("hooked/Box", "<init>", "(I)V", [log](HookedCall& c) {
             log->log(Level::Info, "Box entry receiver {}", c.receiver() == nullptr ? "null" : "given");
             c.setArgument(0, c.argument(0).i * 10);
           }));
    report("constructor exit", mg::jvm::hookExit("hooked/Box", "<init>", "(I)V", [](HookedCall& c) {
             setStringField(c.env(), c.receiver(), "seenBy", stringField(c.env(), c.receiver(), "seenBy") + "+exit");
           }));
    report(
        "constructor redirect",
        mg::jvm::redirectCall("hooked/Box", "<init>", "(I)V", {"hooked/Box", "initialise", "()V"}, [](HookedCall& c) {
          JNIEnv* env = c.env();
          jclass box = c.hookedClass();
          env->SetBooleanField(c.receiver(), env->GetFieldID(box, "initialised", "Z"), JNI_TRUE);
          setStringField(env, c.receiver(), "seenBy", "redirect");
          // For a void target, setResult takes no value.
          c.setResult();
        }));
    report("static initialiser entry", mg::jvm::hookEntry("hooked/Config", "<clinit>", "()V", [log](HookedCall&) {
             log->log(Level::Info, "Config static initialiser entered");
           }));
    report("static initialiser exit", mg::jvm::hookExit("hooked/Config", "<clinit>", "()V", [log](HookedCall&) {
             log->log(Level::Info, "Config static initialiser left");
           }));
    // Index 1 is the F in ([DF[J)[D, and the f suffix keeps the value a float.
    report("varargs entry",
           mg::jvm::hookEntry(kTargets, "scale", "([DF[J)[D", [](HookedCall& c) { c.setArgument(1, 3.0f); }));
    // Index 7 is the last of the eight ints.
    report("many ints entry",
           mg::jvm::hookEntry(kTargets, "sum8", "(IIIIIIII)I", [](HookedCall& c) { c.setArgument(7, 80); }));
    report("switch exit",
           mg::jvm::hookExit(kTargets, "classify", "(I)I", [](HookedCall& c) { c.setResult(c.result().i + 100); }));
    // Every toUpperCase call inside shout yields "LOUD".
    report("redirect every call", mg::jvm::redirectCall(kTargets, "shout", "(Ljava/lang/String;)Ljava/lang/String;",
                                                        {"java/lang/String", "toUpperCase", "()Ljava/lang/String;"},
                                                        [](HookedCall& c) { c.setResult(string(c.env(), "LOUD")); }));
    // Going by the label, the trailing 2 picks out the second Math.abs call site alone.
    report("redirect second call",
           mg::jvm::redirectCall(kTargets, "twoCalls", "()I", {"java/lang/Math", "abs", "(I)I", 2},
                                 [](HookedCall& c) { c.setResult(40); }));
    // Only argument 0 is replaced, with 9; no result is set.
    report("redirect replaced argument",
           mg::jvm::redirectCall(kTargets, "maxOf", "()I", {"java/lang/Math", "max", "(II)I"},
                                 [](HookedCall& c) { c.setArgument(0, 9); }));
    report("redirect interface call",
           mg::jvm::redirectCall(kTargets, "sizeOf", "(Ljava/util/List;)I", {"java/util/List", "size", "()I"},
                                 [](HookedCall& c) { c.setResult(99); }));
    // javac copies a finally block into each exit path, so one call in the source can appear more
    // than once in the bytecode; the trailing 1 aims at the first copy.
    report("redirect first finally copy",
           mg::jvm::redirectCall(kTargets, "withFinally", "(Z)Ljava/lang/String;",
                                 {"java/lang/Integer", "toString", "(I)Ljava/lang/String;", 1},
                                 [](HookedCall& c) { c.setResult(string(c.env(), "X")); }));
    report("loaded JDK class exit",
           mg::jvm::hookExit("java/lang/Integer", "toOctalString", "(I)Ljava/lang/String;", [](HookedCall& c) {
             // Only the result "777", which toOctalString(511) gives, is changed; other values
             // pass through.
             if (text(c.env(), c.result().l) == "777") c.setResult(string(c.env(), "hooked octal"));
           }));
    // The next three hooks each leave a NoClassDefFoundError pending and set argument 0 to 1000,
    // through c.env(), through mg::jvm::env() and through the C table respectively.
    report("pending exception entry", mg::jvm::hookEntry(kTargets, "pending", "(I)I", [](HookedCall& c) {
             c.env()->FindClass("probe/DoesNotExist");
             c.setArgument(0, 1000);
           }));
    report("pending exception through env()",
           mg::jvm::hookEntry(kTargets, "pendingThroughEnv", "(I)I", [](HookedCall& c) {
             if (auto env = mg::jvm::env()) (*env)->FindClass("probe/DoesNotExist");
             c.setArgument(0, 1000);
           }));
    report("pending exception, hook filed in C", fileInC("pendingFiledInC", &leavePending));
    // Passes a java.lang.Integer where echo's descriptor expects a String.
    report("wrong type entry",
           mg::jvm::hookEntry(kTargets, "echo", "(Ljava/lang/String;)Ljava/lang/String;", [](HookedCall& c) {
             JNIEnv* env = c.env();
             jclass integer = env->FindClass("java/lang/Integer");
             jmethodID valueOf = env->GetStaticMethodID(integer, "valueOf", "(I)Ljava/lang/Integer;");
             c.setArgument(0, env->CallStaticObjectMethod(integer, valueOf, 5));
           }));
    // Calling setResult() on entry to a void constructor is the cancel the label names.
    report("constructor cancel",
           mg::jvm::hookEntry("hooked/Plain", "<init>", "()V", [](HookedCall& c) { c.setResult(); }));
    // Writes one log line per entry with its argument, so each level of a reentrant call shows.
    report("reentrant entry", mg::jvm::hookEntry(kTargets, "depth", "(I)I", [log](HookedCall& c) {
             log->log(Level::Info, "depth entered at level {}", c.argument(0).i);
           }));

    // Refused when asked, for a class the JVM holds; reported when it loads
    // for one it does not.
    report("abstract method of a loaded class",
           mg::jvm::hookEntry("java/util/List", "size", "()I", [](HookedCall&) {}));
    report("abstract method of a class not loaded",
           mg::jvm::hookEntry("hooked/Shape", "area", "()D", [](HookedCall&) {}));
    // Both target java/lang/Integer, the class the loaded-JDK-class hook above also uses: one asks
    // for its static initialiser, the other for a method it lacks.
    report("static initialiser of an initialised class",
           mg::jvm::hookEntry("java/lang/Integer", "<clinit>", "()V", [](HookedCall&) {}));
    report("no such method of a loaded class",
           mg::jvm::hookExit("java/lang/Integer", "noSuchMethod", "()V", [](HookedCall&) {}));
  }

  void stop() override {}
  std::string_view name() override { return "ProbeBehaviour"; }
  std::string_view version() override { return "1.0.0"; }

 private:
  // A Status that tests true logs, for example, "static entry: accepted"; otherwise the line is
  // "static entry: refused: " followed by the error.
  void report(const char* what, const mg::Status& status) {
    if (status) {
      log_->log(Level::Info, "{}: accepted", what);
    } else {
      log_->log(Level::Info, "{}: refused: {}", what, status.error());
    }
  }

  std::shared_ptr<mg::logging::Logger> log_;
};

}  // namespace

// Without this registration, the loader warns that the module registers no mods.
MG_REGISTER_MOD(ProbeBehaviour);
