/*
 * Checks ClassTransformer's class-load hook against a FakeJvm. Non-target names, including a null
 * name, leave both outputs untouched, print nothing and allocate nothing. Each of the three target
 * names gets a byte-exact copy in memory from JVMTI Allocate and two log lines. Empty, null or
 * negative class data, or a failing Allocate, keep the original bytes. Output is taken by
 * redirecting std::cout, and heap allocations are counted through the replaced operator new.
 */
#include "transform/class_transformer.hpp"

#include <atomic>
#include <climits>
#include <cstdlib>
#include <iostream>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/FakeJvm.hpp"
#include "tests/transform/CountedAllocations.hpp"

namespace {

using mg::test::FakeJvm;

// Any change to the hook's signature fails the build instead of breaking event registration.
static_assert(std::is_same_v<decltype(&ClassTransformer::classFileLoadHook), jvmtiEventClassFileLoadHook>,
              "the hook must have the JVMTI callback's exact type");

const std::string kFirstLine = "[Marrowgate] Transforming class: ";
const std::string kSecondLine = "[Marrowgate] Successfully copied class (no transformation applied)\n";

// Redirects std::cout into a buffer for the object's lifetime.
class CoutCapture {
 public:
  // buffer_ is declared before old_, so it is already constructed when its rdbuf is swapped into
  // std::cout here.
  CoutCapture() : old_(std::cout.rdbuf(buffer_.rdbuf())) {}
  // Without restoring the old buffer, std::cout would keep writing into the destroyed stream.
  ~CoutCapture() { std::cout.rdbuf(old_); }
  CoutCapture(const CoutCapture&) = delete;
  CoutCapture& operator=(const CoutCapture&) = delete;
  std::string text() const { return buffer_.str(); }

 private:
  std::ostringstream buffer_;
  std::streambuf* old_;
};

// A small class file: magic, version, then bytes that include 0x00 and 0xFF.
const std::vector<unsigned char> kClassBytes = {0xCA, 0xFE, 0xBA, 0xBE, 0x00, 0x00, 0x00, 0x41,
                                                0x00, 0xFF, 0x01, 0x7F, 0x80, 0x0A, 0x0D, 0x00};

// The output parameters start at values the hook must not write over unless
// it hands back a copy.
unsigned char gUntouchedByte = 0;
// The sentinels are an address and a negative length that no real copy would produce, so any write
// by the hook shows up.
unsigned char* const kUntouchedData = &gUntouchedByte;
constexpr jint kUntouchedLen = -4242;

struct HookRun {
  std::string out;
  unsigned char* newData = kUntouchedData;
  jint newLen = kUntouchedLen;
  long allocations = 0;  // made during the hook call
};

HookRun runHook(FakeJvm& jvm, const char* name, const unsigned char* data, jint len) {
  HookRun run;
  CoutCapture capture;
  // A JNIEnv whose every function traps: the hook must not use it.
  const long before = mg::test::allocatedSoFar().count;
  ClassTransformer::classFileLoadHook(jvm.jvmti(), jvm.env(), nullptr, nullptr, name, nullptr, len, data, &run.newLen,
                                      &run.newData);
  run.allocations = mg::test::allocatedSoFar().count - before;
  run.out = capture.text();
  return run;
}

HookRun runHook(FakeJvm& jvm, const char* name) {
  return runHook(jvm, name, kClassBytes.data(), static_cast<jint>(kClassBytes.size()));
}

TEST(ClassFileLoadHook, IgnoresEveryClassThatIsNotATarget) {
  // std::optional lets a case stand for a null name pointer, which a std::string cannot hold.
  const std::optional<std::string> names[] = {
      "java/lang/String",
      "sun/misc/Unsafe",
      "io/netty/channel/Channel",
      "net/minecraft/client/MinecraftX",  // exact match only
      "net/minecraft/client/minecraft",   // case-sensitive
      "net/minecraft/client/Minecraft/",
      "com/sunrise/Foo",  // not under "com/sun/", and not a target either
      "a/b",
      "net/minecrell/terminalconsole/TerminalConsoleAppender",
      "org/checkerframework/checker/nullness/qual/Nullable",
      "org/checker",  // shorter than the prefix it starts like
      "n",
      "",
      std::nullopt,  // the JVM may pass no name
  };
  for (const auto& name : names) {
    SCOPED_TRACE(name.value_or("<null>"));
    FakeJvm jvm;
    HookRun run = runHook(jvm, name ? name->c_str() : nullptr);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.newData, kUntouchedData);
    EXPECT_EQ(run.newLen, kUntouchedLen);
    EXPECT_TRUE(jvm.allocateRequests().empty());
    // Every class the JVM loads passes here: the common path allocates nothing.
    EXPECT_EQ(run.allocations, 0);
  }
}

TEST(ClassFileLoadHook, HandsBackAByteForByteCopyOfEachTarget) {
  for (const char* name :
       {"net/minecraft/client/Minecraft", "net/minecraft/client/main/Main", "net/minecraft/server/MinecraftServer"}) {
    SCOPED_TRACE(name);
    FakeJvm jvm;
    HookRun run = runHook(jvm, name);

    // A target prints the transforming line with its name, followed by the copy line.
    EXPECT_EQ(run.out, kFirstLine + name + "\n" + kSecondLine);
    const auto len = static_cast<jint>(kClassBytes.size());
    ASSERT_EQ(run.newLen, len);
    // The copy lives in JVMTI memory, which the JVM frees.
    ASSERT_EQ(jvm.allocationSize(run.newData), std::optional<jlong>(len));
    EXPECT_EQ(std::vector<unsigned char>(run.newData, run.newData + run.newLen), kClassBytes);
    // A different address shows that the result is a copy and not the JVM's own buffer.
    EXPECT_NE(run.newData, kClassBytes.data());
    EXPECT_EQ(jvm.allocateRequests(), std::vector<jlong>{len});
  }
}

TEST(ClassFileLoadHook, KeepsTheOriginalBytesWhenNoCopyCanBeMade) {
  enum class Alloc { Works, Fails, GivesNull };
  struct Case {
    const char* what;
    const unsigned char* data;
    jint len;
    Alloc alloc;
    bool allocateAsked;
  };
  // allocateAsked is true only for cases where input checks pass and Allocate is reached.
  const Case cases[] = {
      {"empty class data", kClassBytes.data(), 0, Alloc::Works, false},
      {"null class data", nullptr, 16, Alloc::Works, false},
      // Refused before Allocate: widened, it would ask for ~2^64 bytes.
      {"negative length", kClassBytes.data(), -1, Alloc::Works, false},
      {"most negative length", kClassBytes.data(), INT_MIN, Alloc::Works, false},
      {"Allocate fails", kClassBytes.data(), 16, Alloc::Fails, true},
      {"Allocate gives null", kClassBytes.data(), 16, Alloc::GivesNull, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FakeJvm jvm;
    if (c.alloc == Alloc::Fails) jvm.setAllocateResult(JVMTI_ERROR_OUT_OF_MEMORY);
    // Set in every case, so cases that pass false run with null results turned off.
    jvm.setAllocateGivesNull(c.alloc == Alloc::GivesNull);

    HookRun run = runHook(jvm, "net/minecraft/client/Minecraft", c.data, c.len);

    // The first line is printed before the copy is tried, so it appears even when no copy is
    // handed back.
    EXPECT_EQ(run.out, kFirstLine + "net/minecraft/client/Minecraft\n");
    EXPECT_EQ(run.newData, kUntouchedData);
    EXPECT_EQ(run.newLen, kUntouchedLen);
    EXPECT_EQ(jvm.allocateRequests().empty(), !c.allocateAsked);
    // No JVMTI memory stays allocated after a failed copy.
    EXPECT_EQ(jvm.liveAllocations(), 0u);
  }
}

TEST(ClassTransformer, TransformClassRefusesMissingEnvironmentOrOutputs) {
  FakeJvm jvm;
  const auto len = static_cast<jint>(kClassBytes.size());
  unsigned char* newData = kUntouchedData;
  jint newLen = kUntouchedLen;
  CoutCapture capture;

  // Each call leaves one required pointer null, and none may write outputs, allocate or print.
  EXPECT_FALSE(ClassTransformer::transformClass(nullptr, kClassBytes.data(), len, &newData, &newLen));
  EXPECT_FALSE(ClassTransformer::transformClass(jvm.jvmti(), kClassBytes.data(), len, nullptr, &newLen));
  EXPECT_FALSE(ClassTransformer::transformClass(jvm.jvmti(), kClassBytes.data(), len, &newData, nullptr));

  EXPECT_EQ(newData, kUntouchedData);
  EXPECT_EQ(newLen, kUntouchedLen);
  EXPECT_TRUE(jvm.allocateRequests().empty());
  EXPECT_EQ(capture.text(), "");
}

TEST(ClassTransformer, ShouldTransformMatchesTargetNamesExactly) {
  // The last case is 32 characters long: the 30-character target name, then a NUL, then 'x'. A
  // comparison that stopped at the NUL would wrongly match it.
  const std::pair<std::string, bool> cases[] = {
      {"net/minecraft/client/Minecraft", true},       {"net/minecraft/client/main/Main", true},
      {"net/minecraft/server/MinecraftServer", true}, {"", false},
      {"net/minecraft/server/MinecraftServe", false}, {"net.minecraft.client.Minecraft", false},
      {"NET/MINECRAFT/CLIENT/MINECRAFT", false},      {std::string("net/minecraft/client/Minecraft\0x", 32), false},
  };
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(ClassTransformer::shouldTransform(name), expected) << name;
  }
}

}  // namespace
