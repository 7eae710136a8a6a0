// The loader's side of a hooked call, over the fake JVM: an empty entry hook
// on a method of one int, its dispatch native called in a loop. Run under
// callgrind by scripts/measure-hook-dispatch, which subtracts two runs of
// different lengths: instructions per call, free of the noise that timing a
// real JVM on a shared machine has. A measurement, not a test.
// Usage: mg_hook_call_instructions [calls] [stack shift in bytes]
// It also prints the time per call. The shift moves the calls' stack frames
// against the heap: run under `setarch -R` over shifts 0..4095, it shows how
// much a call slows when its stack stores and its loads of the site happen to
// share the low 12 address bits.
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include <jni.h>

#include "marrowgate/Services.hpp"
#include "tests/classfile/SampleClass.hpp"
#include "tests/support/FakeJvm.hpp"
#include "transform/ModHooks.hpp"

namespace {

std::int32_t emptyHook(void*, mg::BehaviourCall*, mg::ServiceError*) { return mg::kServiceOk; }

}  // namespace

int main(int argc, char** argv) {
  const long calls = argc > 1 ? std::atol(argv[1]) : 100000;
  auto* jvm = new mg::test::FakeJvm();  // kept: the hooks hold its environment to the end
  mg::transform::prepareModHooks(jvm->vm(), nullptr);
  // Filed as the SDK files it: the hook's own wrapper clears what it leaves
  // pending.
  const mg::BehaviourHookTarget target{
      mg::kEntryHook | mg::kHookClearsPendingException, "fx/Sample", "run", "(I)I", nullptr, nullptr, nullptr, 0};
  mg::ServiceError error{};
  if (mg::transform::addBehaviourHook(&target, &emptyHook, nullptr, &error) != mg::kServiceOk) {
    std::fprintf(stderr, "hook refused: %s\n", error.text);
    return 1;
  }
  jvm->loadClass("fx/Sample", mg::classfile::test::sampleClass().bytes);
  using Native = jint(JNICALL*)(JNIEnv*, jclass, jint, jobject, jlong);
  Native native = nullptr;
  for (const auto& bound : jvm->boundNatives()) {
    if (bound.name == "c100") native = reinterpret_cast<Native>(bound.function);
  }
  if (native == nullptr) {
    std::fputs("the hooked class calls no dispatch native\n", stderr);
    return 1;
  }
  JNIEnv* env = jvm->env();
  long answers = 0;
  const long shift = argc > 2 ? std::atol(argv[2]) : 0;
  volatile char* pad = static_cast<char*>(__builtin_alloca(shift + 16));  // kept below the calls' frames
  pad[0] = 0;
  const auto begin = std::chrono::steady_clock::now();
  for (long i = 0; i < calls; ++i) answers += native(env, nullptr, 0, nullptr, i);
  const std::chrono::duration<double, std::nano> spent = std::chrono::steady_clock::now() - begin;
  std::printf("%ld calls, %ld answers other than go on, %.2f ns per call\n", calls, answers, spent.count() / calls);
  return 0;
}
