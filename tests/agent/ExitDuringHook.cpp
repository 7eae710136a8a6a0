// Exits the process while a mod's method hook runs on another thread (the
// fixture "blocking_hook", whose hook takes a second), then prints what the
// fixture mods did: the mod must not be deleted while its hook runs.
// Usage: mg_exit_during_hook <game dir with mods/blocking_hook.mgmod>
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include <jni.h>

#include "marrowgate/Services.hpp"
#include "tests/classfile/SampleClass.hpp"
#include "tests/fixtures/Journal.hpp"
#include "tests/support/FakeJvm.hpp"

extern "C" {
jint Java_kestrune_MarrowgateAgent_nativeAgentInit(JNIEnv*, jclass, jobject, jobjectArray);
jint Java_kestrune_MarrowgateAgent_nativeAgentStart(JNIEnv*, jclass);
}

namespace {

// Registered first, so it runs after the library's exit handlers: prints the
// journal once the hook has had time to end.
void printJournal() {
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  for (const auto& line : mg::fixture::journalTake()) std::printf("journal: %s\n", line.c_str());
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: mg_exit_during_hook <game dir>\n", stderr);
    return 2;
  }
  std::atexit(printJournal);
  auto* jvm = new mg::test::FakeJvm();  // never destroyed: the hook still uses it at exit
  jobjectArray args = jvm->newStringArray({"--gameDir", std::string(argv[1])});
  if (Java_kestrune_MarrowgateAgent_nativeAgentInit(jvm->env(), nullptr, nullptr, args) != 0) return 3;
  if (Java_kestrune_MarrowgateAgent_nativeAgentStart(jvm->env(), nullptr) != 0) return 4;

  // The hook function of the module the loader opened.
  const std::string module = std::string(argv[1]) + "/mods/blocking_hook.mgmod";
  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_NOLOAD);
  auto* hook = handle == nullptr ? nullptr : reinterpret_cast<mg::MethodHookFn>(dlsym(handle, "blockingHook"));
  if (hook == nullptr) return 5;
  // Filed as a mod files it, through the table the API library publishes.
  auto* services = static_cast<const mg::Services*>(dlsym(RTLD_DEFAULT, mg::kServicesSymbol));
  if (services == nullptr || services->addMethodHook == nullptr) return 7;
  mg::ServiceError error{};
  if (services->addMethodHook("fx/Sample", "run", "(I)I", hook, nullptr, &error) != mg::kServiceOk) {
    std::fprintf(stderr, "hook refused: %s\n", error.text);
    return 6;
  }
  jvm->loadClass("fx/Sample", mg::classfile::test::sampleClass().bytes);
  // The hooked run(I)I calls the dispatch class's native for one int, at the
  // only site of this process.
  constexpr jint kSite = 0;
  using Native = jint(JNICALL*)(JNIEnv*, jclass, jint, jobject, jlong);
  Native native = nullptr;
  for (const auto& n : jvm->boundNatives()) {
    if (n.className == "marrowgate/dispatch/Hooks" && n.name == "c100") native = reinterpret_cast<Native>(n.function);
  }
  if (native == nullptr) return 8;

  // The game's thread calls the hooked method; the game exits meanwhile.
  std::thread([jvm, native] { native(jvm->env(), nullptr, kSite, nullptr, 3); }).detach();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  std::exit(0);
}
