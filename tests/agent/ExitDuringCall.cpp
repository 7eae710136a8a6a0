// Starts the mods of a game directory on a thread of its own and exits the
// process while the start call is still inside a mod's factory (the fixture
// "slow_factory" says when it is entered and takes a second).
// Usage: mg_exit_during_call <Marrowgate.mgmod> <game dir>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <jni.h>

#include "tests/support/FakeJvm.hpp"

namespace {

using InitFn = jint (*)(JNIEnv*, jclass, jobject, jobjectArray);
using StartFn = jint (*)(JNIEnv*, jclass);

// Registered before the library is loaded, so it runs after the library's
// exit-time destructors: the factory returns while this waits.
void waitForTheFactoryToReturn() { std::this_thread::sleep_for(std::chrono::seconds(2)); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mg_exit_during_call <Marrowgate.mgmod> <game dir>\n", stderr);
    return 2;
  }
  std::atexit(waitForTheFactoryToReturn);
  void* library = dlopen(argv[1], RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 2;
  }
  auto init = reinterpret_cast<InitFn>(dlsym(library, "Java_kestrune_MarrowgateAgent_nativeAgentInit"));
  auto start = reinterpret_cast<StartFn>(dlsym(library, "Java_kestrune_MarrowgateAgent_nativeAgentStart"));
  if (init == nullptr || start == nullptr) return 2;

  // Never destroyed: the start call may still use it while the process exits.
  auto* jvm = new mg::test::FakeJvm();
  jobjectArray args = jvm->newStringArray({"--gameDir", std::string(argv[2])});
  if (init(jvm->env(), nullptr, nullptr, args) != 0) return 3;
  std::thread([jvm, start] { start(jvm->env(), nullptr); }).detach();
  // The factory says when it is entered; exit half-way through it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  std::exit(0);
}
