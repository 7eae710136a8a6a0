// What filing a hook costs with many classes loaded, over the fake JVM: the
// one listing of the loaded classes at the first hook, then hooks on classes
// not loaded yet. A measurement (scripts/measure-hook-filing), not a test.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "marrowgate/Services.hpp"
#include "tests/support/FakeJvm.hpp"
#include "transform/ModHooks.hpp"

namespace {

std::int32_t leaveUnchanged(void*, const char*, const std::uint8_t*, std::size_t, void*, mg::EmitBytesFn,
                            mg::ServiceError*) {
  return mg::kHookUnchanged;
}

std::int32_t doNothing(void*, void*, void*, mg::ServiceError*) { return mg::kServiceOk; }

double msSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void check(std::int32_t status, const mg::ServiceError& error) {
  if (status == mg::kServiceOk) return;
  std::fprintf(stderr, "hook refused: %s\n", error.text);
  std::exit(1);
}

}  // namespace

int main(int argc, char** argv) {
  const int loaded = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int hooks = argc > 2 ? std::atoi(argv[2]) : 100;
  auto* jvm = new mg::test::FakeJvm();  // kept: the hooks hold its environment to the end
  for (int i = 0; i < loaded; ++i) jvm->addLoadedClass("net/minecraft/loaded/Class" + std::to_string(i));
  mg::transform::prepareModHooks(jvm->vm(), nullptr);
  mg::ServiceError error{};

  auto start = std::chrono::steady_clock::now();
  check(mg::transform::addClassHook("net/minecraft/later/First", &leaveUnchanged, nullptr, &error), error);
  const double first = msSince(start);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < hooks; ++i) {
    const std::string name = "net/minecraft/later/Method" + std::to_string(i);
    check(mg::transform::addMethodHook(name.c_str(), "run", "()V", &doNothing, nullptr, &error), error);
  }
  const double methods = msSince(start);

  start = std::chrono::steady_clock::now();
  for (int i = 0; i < hooks; ++i) {
    const std::string name = "net/minecraft/later/Class" + std::to_string(i);
    check(mg::transform::addClassHook(name.c_str(), &leaveUnchanged, nullptr, &error), error);
  }
  const double classes = msSince(start);

  // What every class load nobody hooks now costs the hooks: its name noted,
  // one lookup.
  constexpr int kLoads = 1000000;
  const std::string unhooked = "net/minecraft/world/level/block/state/BlockBehaviour$BlockStateBase";
  start = std::chrono::steady_clock::now();
  for (int i = 0; i < kLoads; ++i) {
    jint newLength = 0;
    unsigned char* newData = nullptr;
    mg::transform::onClassFileLoad(nullptr, nullptr, nullptr, nullptr, unhooked.c_str(), nullptr, 0, nullptr,
                                   &newLength, &newData);
  }
  const double unhookedNs = msSince(start) * 1e6 / kLoads;
  std::printf("a class nobody hooks: %.1f ns per load\n", unhookedNs);

  std::printf(
      "%d classes loaded: first hook %.2f ms (lists the loaded classes once); %d method hooks %.2f ms; "
      "%d class hooks %.2f ms, on classes not loaded yet\n",
      loaded, first, hooks, methods, hooks, classes);
  return 0;
}
