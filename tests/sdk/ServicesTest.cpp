// What the SDK's services give a mod before the loader has filled its table,
// and once it has: reasons instead of values, never a crash, then the values.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "marrowgate/Game.hpp"
#include "marrowgate/Interfaces.hpp"
#include "marrowgate/LoaderVersion.hpp"
#include "marrowgate/Services.hpp"
#include "marrowgate/jvm/Hooks.hpp"
#include "marrowgate/jvm/Jvm.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "tests/support/FakeJvm.hpp"

namespace {

using ::testing::HasSubstr;

struct Greeter {
  int (*greet)();
};
int greet() { return 7; }
const Greeter kGreeter{&greet};

// The loader's side of interfaces, as this test stands in for it: one name.
std::int32_t publishOne(const char* name, std::uint32_t, const void*, mg::ServiceError* error) {
  std::snprintf(error->text, sizeof error->text, "interface %s is already published by other.mgmod (version 1)", name);
  return mg::kServiceFailed;
}
std::int32_t findOne(const char* name, std::uint32_t minVersion, const void** table, std::uint32_t* version,
                     mg::ServiceError* error) {
  if (std::string(name) != "test/greeter" || minVersion > 2) {
    std::snprintf(error->text, sizeof error->text, "not %s %u", name, minVersion);
    return mg::kServiceFailed;
  }
  *table = &kGreeter;
  *version = 2;
  return mg::kServiceOk;
}

template <class R>
void expectReason(const R& result, const std::string& reason) {
  EXPECT_FALSE(result);
  EXPECT_THAT(result.error(), HasSubstr(reason));
}

// One test: the SDK keeps the table once found, so the phases run in order.
TEST(Services, ReasonsWithoutATableThenValuesFromIt) {
  const std::string noTable = "the services table was not found";
  expectReason(mg::jvm::vm(), noTable);
  expectReason(mg::jvm::env(), noTable);
  expectReason(mg::jvm::jvmti(), noTable);
  expectReason(mg::game::arguments(), noTable);
  expectReason(mg::game::version(), noTable);
  expectReason(mg::jvm::hookClass("a/B", [](auto&) {}), noTable);
  EXPECT_FALSE(mg::loaderVersion());  // nor a loader library in this process
  EXPECT_THROW(
      {
        try {
          mg::logging::LoggerManager::instance().provider();
        } catch (const std::runtime_error& e) {
          EXPECT_THAT(e.what(), HasSubstr(noTable));
          throw;
        }
      },
      std::runtime_error);

  // The API library as the loader opens it: its table is still empty.
  void* api = dlopen(MG_API_LIB, RTLD_NOW | RTLD_GLOBAL);
  ASSERT_NE(api, nullptr) << dlerror();
  auto* table = static_cast<mg::Services*>(dlsym(api, mg::kServicesSymbol));
  ASSERT_NE(table, nullptr);
  expectReason(mg::jvm::vm(), "the services table is empty");

  // A table of the first version, which 0.2.0 loaders filled without their
  // own version (and so without the field below).
  table->size = offsetof(mg::Services, loaderVersion);
  table->version = 1;
  table->loaderVersion = mg::Version{9, 9, 9};  // past its size: never read
  EXPECT_EQ(mg::loaderVersion(), (mg::Version{0, 2, 0}));

  // Version 2: no interfaces yet, and the slots past its size are never read.
  const std::string tooOld =
      "the game's Marrowgate is too old for interfaces between mods: its services table is version";
  table->size = offsetof(mg::Services, publishInterface);
  table->version = 2;
  table->publishInterface = &publishOne;
  table->findInterface = &findOne;
  expectReason(mg::findInterface<Greeter>("test/greeter", 1), tooOld + " 2, interfaces came with version 3");
  expectReason(mg::publishInterface("test/greeter", 1, &kGreeter), tooOld);
  // A version 3 table cut short is no better.
  table->version = 3;
  expectReason(mg::findInterface<Greeter>("test/greeter", 1), tooOld + " 3");

  // Filled by a loader that offers no JavaVM and no hooks yet.
  table->size = sizeof(mg::Services);
  table->version = mg::kServicesVersion;
  table->loaderVersion = mg::Version{1, 4, 2};
  EXPECT_EQ(mg::loaderVersion(), (mg::Version{1, 4, 2}));
  expectReason(mg::jvm::vm(), "no JavaVM yet");
  expectReason(mg::game::version(), "without --version");
  expectReason(mg::jvm::hookMethodEntry("a/B", "c", "()V", [](JNIEnv*, jobject) {}), "offers no hooks");
  // The loader's answers reach the mod as they are.
  auto greeter = mg::findInterface<Greeter>("test/greeter", 2);
  ASSERT_TRUE(greeter) << greeter.error();
  EXPECT_EQ((*greeter)->greet(), 7);
  expectReason(mg::findInterface<Greeter>("test/greeter", 3), "not test/greeter 3");
  expectReason(mg::publishInterface("test/greeter", 1, &kGreeter), "already published by other.mgmod");

  static mg::test::FakeJvm jvm;
  const std::vector<const char*> args{"--gameDir", "/g", "--version", "1.21"};
  table->javaVm = jvm.vm();
  table->gameArguments = args.data();
  table->gameArgumentCount = args.size();
  table->gameVersion = args[3];
  ASSERT_TRUE(mg::jvm::vm());
  EXPECT_EQ(*mg::jvm::vm(), jvm.vm());
  ASSERT_TRUE(mg::jvm::env());
  EXPECT_EQ(*mg::jvm::env(), jvm.env());
  auto arguments = mg::game::arguments();
  ASSERT_TRUE(arguments);
  EXPECT_THAT(*arguments, ::testing::ElementsAre("--gameDir", "/g", "--version", "1.21"));
  EXPECT_EQ(*mg::game::version(), "1.21");
}

}  // namespace
