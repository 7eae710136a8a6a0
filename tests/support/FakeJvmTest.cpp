/*
 * Drives the FakeJvm through the same JNI, JavaVM and JVMTI function tables the agent calls, one
 * aspect per test, and checks both what the calls return and what the fake records or counts for
 * later inspection. Misuse checks wrap single calls in EXPECT_NONFATAL_FAILURE so the GoogleTest
 * failure the fake raises is the expected outcome. Unfaked slots are checked in a death test
 * because they abort the process. Tests needing a clean history create a fresh FakeJvm.
 */
#include "tests/support/FakeJvm.hpp"

#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "agent/JvmtiCompat.hpp"

namespace {

using mg::test::FakeJvm;

TEST(FakeJvm, ReadsAStringArrayAndCountsWhatIsHeld) {
  FakeJvm jvm;
  JNIEnv* env = jvm.env();
  jobjectArray array = jvm.newStringArray({"--gameDir", std::nullopt, "/g h"});

  ASSERT_EQ(env->GetArrayLength(array), 3);
  // A null element hands out no local reference: after reading element 2 the live count is 1, not
  // 2.
  EXPECT_EQ(env->GetObjectArrayElement(array, 1), nullptr);
  jstring s = static_cast<jstring>(env->GetObjectArrayElement(array, 2));
  ASSERT_NE(s, nullptr);
  const char* chars = env->GetStringUTFChars(s, nullptr);
  EXPECT_STREQ(chars, "/g h");
  EXPECT_EQ(jvm.liveLocalRefs(), 1u);
  EXPECT_EQ(jvm.heldUtfChars(), 1u);

  env->ReleaseStringUTFChars(s, chars);
  env->DeleteLocalRef(s);
  EXPECT_EQ(jvm.liveLocalRefs(), 0u);
  EXPECT_EQ(jvm.peakLocalRefs(), 1u);
  EXPECT_EQ(jvm.heldUtfChars(), 0u);
}

// A real JVM gives a character beyond the Basic Multilingual Plane as two
// 3-byte surrogates in "UTF" chars and as a surrogate pair in UTF-16.
TEST(FakeJvm, GivesStringsAsModifiedUtf8AndAsUtf16) {
  FakeJvm jvm;
  JNIEnv* env = jvm.env();
  jstring s = static_cast<jstring>(env->GetObjectArrayElement(jvm.newStringArray({"\xC3\xA9\xF0\x9F\x98\x80"}), 0));

  const char* utf = env->GetStringUTFChars(s, nullptr);
  // The UTF chars are compared as whole bytes, so every byte of both 3-byte surrogate forms must
  // match.
  EXPECT_STREQ(utf, "\xC3\xA9\xED\xA0\xBD\xED\xB8\x80");
  env->ReleaseStringUTFChars(s, utf);

  // One code unit for the first character plus a surrogate pair for the second gives length 3, not
  // 2.
  ASSERT_EQ(env->GetStringLength(s), 3);
  const jchar* units = env->GetStringChars(s, nullptr);
  ASSERT_NE(units, nullptr);
  EXPECT_EQ(std::vector<jchar>(units, units + 3), (std::vector<jchar>{0xE9, 0xD83D, 0xDE00}));
  EXPECT_EQ(jvm.heldStringChars(), 1u);
  env->ReleaseStringChars(s, units);
  EXPECT_EQ(jvm.heldStringChars(), 0u);
  // A second release of the same pointer is reported, since the first release removed it from the
  // held set.
  EXPECT_NONFATAL_FAILURE(env->ReleaseStringChars(s, units), "not held");
}

TEST(FakeJvm, FailingUtfCharsLeavesAnExceptionPending) {
  FakeJvm jvm;
  JNIEnv* env = jvm.env();
  jvm.failUtfCharsAt(0);
  jstring s = static_cast<jstring>(env->GetObjectArrayElement(jvm.newStringArray({"x"}), 0));

  EXPECT_EQ(env->GetStringUTFChars(s, nullptr), nullptr);
  EXPECT_TRUE(env->ExceptionCheck());
  // Any JNI call made while the exception is pending is reported as misuse, so ExceptionClear must
  // come before the next FindClass.
  EXPECT_NONFATAL_FAILURE(env->FindClass("java/lang/IllegalStateException"), "exception pending");
  env->ExceptionClear();

  jclass cls = env->FindClass("java/lang/IllegalStateException");
  EXPECT_EQ(env->ThrowNew(cls, "bad arguments"), JNI_OK);
  ASSERT_EQ(jvm.thrown().size(), 1u);
  EXPECT_EQ(jvm.thrown()[0].className, "java/lang/IllegalStateException");
  EXPECT_EQ(jvm.thrown()[0].message, "bad arguments");
  // ThrowNew both records the exception and leaves it pending.
  EXPECT_TRUE(jvm.exceptionPending());
}

TEST(FakeJvm, ReportsMisuseAsTestFailures) {
  FakeJvm jvm;
  JNIEnv* env = jvm.env();
  jobjectArray array = jvm.newStringArray({"a"});

  // The out-of-range read is reported; clearing afterwards keeps anything it left pending from
  // turning the following calls into failures.
  EXPECT_NONFATAL_FAILURE(env->GetObjectArrayElement(array, 1), "index 1 outside an array of length 1");
  env->ExceptionClear();

  jobject s = env->GetObjectArrayElement(array, 0);
  env->DeleteLocalRef(s);
  EXPECT_NONFATAL_FAILURE(env->DeleteLocalRef(s), "already deleted");
  // The deleted reference is recognised as stale because the fake keeps every object until it is
  // destroyed.
  EXPECT_NONFATAL_FAILURE(env->GetStringUTFChars(static_cast<jstring>(s), nullptr), "used after DeleteLocalRef");
  EXPECT_NONFATAL_FAILURE(env->ReleaseStringUTFChars(nullptr, "x"), "not held");
  unsigned char local = 0;
  // Deallocate accepts only blocks the fake's Allocate handed out; a stack address is reported.
  EXPECT_NONFATAL_FAILURE(jvm.jvmti()->Deallocate(&local), "not from Allocate");
}

TEST(FakeJvmDeathTest, UnfakedSlotsNameThemselvesAndAbort) {
  FakeJvm jvm;
  jvmtiPhase phase{};
  EXPECT_DEATH(jvm.env()->GetVersion(), "JNIEnv function table slot 4 has no fake");
  EXPECT_DEATH(jvm.vm()->DestroyJavaVM(), "JavaVM function table slot 3 has no fake");
  EXPECT_DEATH(jvm.jvmti()->GetPhase(&phase), "jvmtiEnv function 133 ");
}

TEST(FakeJvm, GetEnvAndGetJavaVmFollowTheirSettings) {
  struct Case {
    FakeJvm::JvmtiOffer offer;
    jint version;
    jint result;
    bool gotEnv;
  };
  // Jdk17 refuses the version-21 request with JNI_EVERSION but grants 1.2. NullEnv returns JNI_OK
  // yet stores null.
  const Case cases[] = {
      {FakeJvm::JvmtiOffer::Version21, mg::kJvmtiVersion21, JNI_OK, true},
      {FakeJvm::JvmtiOffer::Jdk17, mg::kJvmtiVersion21, JNI_EVERSION, false},
      {FakeJvm::JvmtiOffer::Jdk17, JVMTI_VERSION_1_2, JNI_OK, true},
      {FakeJvm::JvmtiOffer::NullEnv, mg::kJvmtiVersion21, JNI_OK, false},
  };
  for (const Case& c : cases) {
    // A fresh fake per case, so getEnvVersions holds exactly that case's single request.
    FakeJvm jvm;
    jvm.setJvmtiOffer(c.offer);
    jvmtiEnv* jvmti = nullptr;
    EXPECT_EQ(jvm.vm()->GetEnv(reinterpret_cast<void**>(&jvmti), c.version), c.result);
    EXPECT_EQ(jvmti, c.gotEnv ? jvm.jvmti() : nullptr);
    EXPECT_EQ(jvm.getEnvVersions(), std::vector<jint>{c.version});
  }

  FakeJvm jvm;
  JavaVM* vm = nullptr;
  EXPECT_EQ(jvm.env()->GetJavaVM(&vm), JNI_OK);
  EXPECT_EQ(vm, jvm.vm());
  jvm.setGetJavaVmResult(JNI_ERR);
  EXPECT_EQ(jvm.env()->GetJavaVM(&vm), JNI_ERR);
  // The failing result also overwrites the earlier pointer with null.
  EXPECT_EQ(vm, nullptr);
}

// Gives the VMInit slot a distinct, recognisable address to find in the recorded table.
void JNICALL onVmInit(jvmtiEnv*, JNIEnv*, jthread) {}

TEST(FakeJvm, RecordsTheCallbackTableAsPassed) {
  FakeJvm jvm;
  mg::JvmtiCallbacks21 table{};
  table.base.VMInit = &onVmInit;
  jvm.setSetEventCallbacksResult(JVMTI_ERROR_ACCESS_DENIED);

  // The configured error is returned, yet the table is still recorded and inspected below.
  EXPECT_EQ(jvm.jvmti()->SetEventCallbacks(&table.base, static_cast<jint>(sizeof table)), JVMTI_ERROR_ACCESS_DENIED);

  const auto tables = jvm.callbackTables();
  ASSERT_EQ(tables.size(), 1u);
  // The recorded size is the byte count passed, sizeof the whole table, not just its header.
  EXPECT_EQ(tables[0].size, 312);
  EXPECT_EQ(tables[0].header().VMInit, &onVmInit);
  EXPECT_FALSE(tables[0].slotIsNull(0));
  // Slot 0 holds VMInit; every later slot up to the version-21 count, including those past the
  // header, must read as null.
  for (std::size_t slot = 1; slot < mg::kJvmtiCallbackSlots21; ++slot) {
    EXPECT_TRUE(tables[0].slotIsNull(slot)) << "slot " << slot;
  }
}

TEST(FakeJvm, AllocateBehavesLikeTheJvm) {
  FakeJvm jvm;
  jvmtiEnv* jvmti = jvm.jvmti();
  unsigned char* block = nullptr;

  // A negative size is refused yet still appears in allocateRequests, as checked on 444.
  EXPECT_EQ(jvmti->Allocate(-1, &block), JVMTI_ERROR_ILLEGAL_ARGUMENT);
  ASSERT_EQ(jvmti->Allocate(4, &block), JVMTI_ERROR_NONE);
  EXPECT_EQ(jvm.allocationSize(block), std::optional<jlong>(4));
  EXPECT_EQ(jvmti->Deallocate(block), JVMTI_ERROR_NONE);
  EXPECT_EQ(jvm.liveAllocations(), 0u);
  EXPECT_EQ(jvm.allocateRequests(), (std::vector<jlong>{-1, 4}));
  EXPECT_EQ(jvm.addCapabilitiesCalls(), 0);
}

// What the loader's dispatch class relies on: one definition of a name per
// loader, references that tell the same object apart from another, and
// modules that read others only when told.
TEST(FakeJvm, DefinesAClassOncePerLoaderAndTellsObjectsApart) {
  FakeJvm jvm;
  JNIEnv* env = jvm.env();
  const std::vector<jbyte> bytes = {1, 2, 3};
  jobject loader = jvm.newClassLoader();

  jclass first = env->DefineClass("a/B", loader, bytes.data(), 3);
  ASSERT_NE(first, nullptr);
  EXPECT_NE(env->DefineClass("a/B", nullptr, bytes.data(), 3), nullptr);  // another loader
  // The same name in the same loader is refused with null and a pending LinkageError, as the JVM
  // does.
  EXPECT_EQ(env->DefineClass("a/B", loader, bytes.data(), 3), nullptr);
  ASSERT_TRUE(env->ExceptionCheck());
  jthrowable thrown = env->ExceptionOccurred();
  env->ExceptionClear();
  jclass throwable = env->FindClass("java/lang/Throwable");
  // Calling toString on the pending throwable yields the JVM-style message checked below.
  auto text = static_cast<jstring>(
      env->CallObjectMethod(thrown, env->GetMethodID(throwable, "toString", "()Ljava/lang/String;")));
  const char* chars = env->GetStringUTFChars(text, nullptr);
  EXPECT_STREQ(chars, "java.lang.LinkageError: loader attempted duplicate class definition for a/B.");
  env->ReleaseStringUTFChars(text, chars);
  // Only the two accepted definitions are recorded; the refused one is not.
  ASSERT_EQ(jvm.definedClasses().size(), 2u);
  EXPECT_EQ(jvm.definedClasses()[0].loader, loader);

  jweak weakLoader = env->NewWeakGlobalRef(loader);
  jobject global = env->NewGlobalRef(first);
  EXPECT_TRUE(env->IsSameObject(weakLoader, loader));
  EXPECT_FALSE(env->IsSameObject(weakLoader, nullptr));
  EXPECT_TRUE(env->IsSameObject(global, first));
  // FindClass looks in the boot loader, whose a/B is a different class from the one defined in
  // `loader`.
  EXPECT_FALSE(env->IsSameObject(global, env->FindClass("a/B")));  // the boot loader's
  EXPECT_EQ(jvm.liveGlobalRefs(), 1u);
  // A global reference passed to DeleteLocalRef is reported as the wrong kind, and stays live.
  EXPECT_NONFATAL_FAILURE(env->DeleteLocalRef(global), "another kind");
  env->DeleteGlobalRef(global);
  env->DeleteWeakGlobalRef(weakLoader);
  EXPECT_EQ(jvm.liveGlobalRefs() + jvm.liveWeakRefs(), 0u);
  // The deleted global reference is recognised as stale when used afterwards.
  EXPECT_NONFATAL_FAILURE(env->GetModule(static_cast<jclass>(global)), "used after DeleteGlobalRef");

  jobject named = nullptr;
  EXPECT_EQ(jvm.jvmti()->GetNamedModule(loader, "a", &named), JVMTI_ERROR_NONE);
  // Before addNamedModule the package has no named module, and the call still succeeds with a null
  // result.
  EXPECT_EQ(named, nullptr);
  jvm.addNamedModule("a", "game.core");
  ASSERT_EQ(jvm.jvmti()->GetNamedModule(loader, "a", &named), JVMTI_ERROR_NONE);
  ASSERT_NE(named, nullptr);
  // c/D lies in no named package, so GetModule yields an unnamed module, recorded as "unnamed".
  EXPECT_EQ(jvm.jvmti()->AddModuleReads(named, env->GetModule(env->FindClass("c/D"))), JVMTI_ERROR_NONE);
  ASSERT_EQ(jvm.moduleReads().size(), 1u);
  EXPECT_EQ(jvm.moduleReads()[0].from, "game.core");
  EXPECT_EQ(jvm.moduleReads()[0].to, "unnamed");
}

}  // namespace
