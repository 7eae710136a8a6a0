// Plays the JVM for Marrowgate.mgmod: loads the DLL from a game's mods folder
// as the Java agent would, and calls its exports with the fake JVM's tables.
//   mg_win_agent_host <game directory> [--call-sample]
// Prints "init <result>", "start <result>" and "cleanup", then returns from
// main at once, leaving whatever is still queued to the DLL's exit.
// With --call-sample, after start: loads the class fx/Sample and, where a
// mod hooked its run(I)I, calls it as its code would through the loader's
// dispatch class with the arguments 4, 13 and 5, printing for each the
// native's answer and what the hooked code would fetch.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <jni.h>

#include "platform/PathText.hpp"
#include "tests/classfile/SampleClass.hpp"
#include "tests/support/FakeJvm.hpp"

namespace {

void* dispatchNative(const mg::test::FakeJvm& jvm, const std::string& name) {
  for (const auto& n : jvm.boundNatives()) {
    if (n.className == "marrowgate/dispatch/Hooks" && n.name == name) return n.function;
  }
  return nullptr;
}

// The hooked run(I)I passes its int as a long to the call native; the answer
// says whether to go on (0), go on with the arguments aJ(i) gives (1), or
// return what rJ() gives (2).
void callSample(mg::test::FakeJvm& jvm) {
  jvm.loadClass("fx/Sample", mg::classfile::test::sampleClass().bytes);
  using Call = jint(JNICALL*)(JNIEnv*, jclass, jint, jobject, jlong);
  using Fetch = jlong(JNICALL*)(JNIEnv*, jclass, jint);
  using Result = jlong(JNICALL*)(JNIEnv*, jclass);
  auto call = reinterpret_cast<Call>(dispatchNative(jvm, "c100"));
  auto argument = reinterpret_cast<Fetch>(dispatchNative(jvm, "aJ"));
  auto result = reinterpret_cast<Result>(dispatchNative(jvm, "rJ"));
  if (call == nullptr || argument == nullptr || result == nullptr) {
    std::puts("no dispatch natives bound");
    return;
  }
  // The only hooked method of the process: its entry is the first site.
  constexpr jint kSite = 0;
  for (jlong value : {4, 13, 5}) {
    const jint answer = call(jvm.env(), nullptr, kSite, nullptr, value);
    std::printf("run(%lld): answer %ld", static_cast<long long>(value), static_cast<long>(answer));
    if (answer == 1) std::printf(", argument %lld", static_cast<long long>(argument(jvm.env(), nullptr, 0)));
    if (answer == 2) std::printf(", result %lld", static_cast<long long>(result(jvm.env(), nullptr)));
    std::puts("");
  }
  std::fflush(stdout);
}

using InitFn = jint(JNICALL*)(JNIEnv*, jclass, jobject, jobjectArray);
using StartFn = jint(JNICALL*)(JNIEnv*, jclass);
using CleanupFn = void(JNICALL*)(JNIEnv*, jclass);

template <typename Fn>
Fn entry(HMODULE dll, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(dll, name)));
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  const bool sampleCall = argc == 3 && std::wstring(argv[2]) == L"--call-sample";
  if (argv == nullptr || (argc != 2 && !sampleCall)) {
    std::fputs("usage: mg_win_agent_host <game directory> [--call-sample]\n", stderr);
    return 2;
  }
  const std::filesystem::path gameDir(argv[1]);
  const std::filesystem::path agent = gameDir / L"mods" / L"Marrowgate.mgmod";
  HMODULE dll = LoadLibraryExW(agent.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
  if (dll == nullptr) {
    std::printf("cannot load the agent DLL (error %lu)\n", GetLastError());
    return 3;
  }
  auto init = entry<InitFn>(dll, "Java_kestrune_MarrowgateAgent_nativeAgentInit");
  auto start = entry<StartFn>(dll, "Java_kestrune_MarrowgateAgent_nativeAgentStart");
  auto cleanup = entry<CleanupFn>(dll, "Java_kestrune_MarrowgateAgent_nativeCleanup");
  if (init == nullptr || start == nullptr || cleanup == nullptr) {
    std::puts("an entry point is missing");
    return 4;
  }

  // The game passes its arguments as Java strings; JNI hands them out as
  // (modified) UTF-8, which for these names is plain UTF-8.
  static mg::test::FakeJvm jvm;  // outlives the DLL's exit-time work
  jobjectArray args = jvm.newStringArray({"--gameDir", mg::textFromPath(gameDir), "--version", "fake-1.0"});
  std::printf("init %ld\n", static_cast<long>(init(jvm.env(), nullptr, nullptr, args)));
  std::fflush(stdout);
  std::printf("start %ld\n", static_cast<long>(start(jvm.env(), nullptr)));
  std::fflush(stdout);
  if (sampleCall) callSample(jvm);
  cleanup(jvm.env(), nullptr);
  std::puts("cleanup");
  std::fflush(stdout);
  return 0;
}
