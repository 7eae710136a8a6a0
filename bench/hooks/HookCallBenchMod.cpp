// The bench's mod: an empty hook of each kind on its own copy of the hot
// method, and the floor's do-nothing native (see HookCallBench.java).
#include <cstdio>

#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/mod/Register.hpp"

namespace {

// Every hooked copy of f and the redirect take this descriptor: an int and an Object in, an int
// out.
constexpr const char* kDescriptor = "(ILjava/lang/Object;)I";

// Matches the floor's native f signature registered below, (ILjava/lang/Object;)V, and does
// nothing.
void JNICALL doNothing(JNIEnv*, jclass, jint, jobject) {}

// Only reports: a failed hook is printed with its name, and start goes on filing the rest.
void check(const char* what, const mg::Status& status) {
  if (!status) std::fprintf(stderr, "hook call bench: %s: %s\n", what, status.error().c_str());
}

class HookCallBenchMod final : public mg::mod::Base {
 public:
  explicit HookCallBenchMod(const mg::mod::Context&) {}

  void start() override {
    check("entry",
          mg::jvm::hookEntry("bench/HookCallBench$EntryHooked", "f", kDescriptor, [](mg::jvm::HookedCall&) {}));
    check("exit", mg::jvm::hookExit("bench/HookCallBench$ExitHooked", "f", kDescriptor, [](mg::jvm::HookedCall&) {}));
    check("redirect", mg::jvm::redirectCall("bench/HookCallBench$CallRedirected", "f", kDescriptor,
                                            {"bench/HookCallBench", "g", "(I)I"}, [](mg::jvm::HookedCall&) {}));
    auto env = mg::jvm::env();
    // Without a JNI environment only the floor is lost; the three hooks above are already filed.
    if (!env) return check("floor", mg::Status::fail(env.error()));
    jclass floor = (*env)->FindClass("bench/HookCallBench$Floor");
    // JNINativeMethod takes non-const char pointers, hence the casts on literals.
    JNINativeMethod nop{const_cast<char*>("nop"), const_cast<char*>("(ILjava/lang/Object;)V"),
                        reinterpret_cast<void*>(&doNothing)};
    // A failed FindClass or RegisterNatives can leave a Java exception pending, so it is cleared
    // before reporting.
    if (floor == nullptr || (*env)->RegisterNatives(floor, &nop, 1) != JNI_OK) {
      (*env)->ExceptionClear();
      check("floor", mg::Status::fail("cannot bind the floor's native"));
    }
  }
  void stop() override {}
  std::string_view name() override { return "HookCallBenchMod"; }
  std::string_view version() override { return "1.0.0"; }
};

}  // namespace

MG_REGISTER_MOD(HookCallBenchMod);
