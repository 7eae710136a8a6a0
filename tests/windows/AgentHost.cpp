// Plays the JVM for Marrowgate.mgmod: loads the DLL from a game's mods folder
// as the Java agent would, and calls its exports with the fake JVM's tables.
//   mg_win_agent_host <game directory>
// Prints "init <result>", "start <result>" and "cleanup", then returns from
// main at once, leaving whatever is still queued to the DLL's exit.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include <jni.h>

#include "platform/PathText.hpp"
#include "tests/support/FakeJvm.hpp"

namespace {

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
  if (argv == nullptr || argc != 2) {
    std::fputs("usage: mg_win_agent_host <game directory>\n", stderr);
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
  cleanup(jvm.env(), nullptr);
  std::puts("cleanup");
  std::fflush(stdout);
  return 0;
}
