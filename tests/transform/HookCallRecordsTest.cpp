// A thread keeps the record of its hooked calls between calls, so that a call
// writes only its own values. Over the fake JVM, calling the dispatch natives
// directly: what a hook changed or reported on one call is gone on the next,
// sites sharing a record's slot each see their own, a thread attached again
// (a new JNIEnv) is not handed the old one, and a call from inside a hook
// leaves the outer call's record as it was.
#include <cstdint>
#include <cstdio>
#include <vector>

#include <gtest/gtest.h>

#include "marrowgate/Services.hpp"
#include "tests/classfile/SampleClass.hpp"
#include "tests/support/FakeJvm.hpp"
#include "transform/HookCode.hpp"
#include "transform/HookSites.hpp"
#include "transform/ModHooks.hpp"

namespace mg::test {
namespace {

using CallNative = jint(JNICALL*)(JNIEnv*, jclass, jint, jobject, jlong);
using ExitNative = jlong(JNICALL*)(JNIEnv*, jclass, jlong, jobject, jint);

enum class Act { Nothing, ChangeArgument, Cancel, Fail, ChangeResult, CallAgain };

// What a hook saw of one call.
struct Seen {
  void* env;
  const char* letters;
  std::int64_t argument;
  std::int64_t result;
  std::int32_t handled;
  char replacedResultAs;
  char replacedAs;
  char errorText;
};

struct Script {
  Act next = Act::Nothing;
  std::vector<Seen> seen;
  CallNative call = nullptr;
  jint site = 0;
  jint nestedAnswer = -1;
  bool outerRecordKept = false;
};

std::int32_t watch(void* user, BehaviourCall* call, ServiceError* error) {
  auto& s = *static_cast<Script*>(user);
  s.seen.push_back({call->jniEnv, call->argumentTypes, call->argumentCount > 0 ? call->arguments[0].j : 0,
                    call->result.j, call->handled, call->replacedResultAs,
                    call->argumentCount > 0 ? call->replacedAs[0] : '\0', error->text[0]});
  const Act act = s.next;
  s.next = Act::Nothing;
  switch (act) {
    case Act::ChangeArgument:
      call->replacements[0].i = 99;
      call->replacedAs[0] = 'I';
      break;
    case Act::Cancel:
      call->replacementResult.i = 7;
      call->replacedResultAs = 'I';
      call->handled = 1;
      break;
    case Act::ChangeResult:
      call->replacementResult.i = 7;
      call->replacedResultAs = 'I';
      break;
    case Act::Fail: std::snprintf(error->text, sizeof error->text, "refused"); return kServiceFailed;
    case Act::CallAgain: {
      const BehaviourCall before = *call;
      s.next = Act::ChangeArgument;  // the inner call changes its argument
      s.nestedAnswer = s.call(static_cast<JNIEnv*>(call->jniEnv), nullptr, s.site, nullptr, 5);
      s.outerRecordKept = call->arguments == before.arguments && call->arguments[0].i == before.arguments[0].i &&
                          call->argumentTypes == before.argumentTypes && call->replacedAs[0] == 0 && call->handled == 0;
      break;
    }
    case Act::Nothing: break;
  }
  return kServiceOk;
}

// The hooks and sites are the process's: made once, for every test.
class HookCallRecords : public ::testing::Test {
 protected:
  static constexpr int kLoads = 9;  // two sites of one record slot among them

  static void SetUpTestSuite() {
    jvm_ = new FakeJvm();  // kept: the hooks hold its environment to the end
    transform::prepareModHooks(jvm_->vm(), nullptr);
    for (const BehaviourHookKind kind : {kEntryHook, kExitHook}) {
      const BehaviourHookTarget target{
          kind | kHookClearsPendingException, "fx/Sample", "run", "(I)I", nullptr, nullptr, nullptr, 0};
      ServiceError error{};
      ASSERT_EQ(transform::addBehaviourHook(&target, &watch, kind == kEntryHook ? &entry_ : &exit_, &error), kServiceOk)
          << error.text;
    }
    // One copy of the class per loader: each load makes its own sites.
    for (int i = 0; i < kLoads; ++i) {
      jvm_->loadClass("fx/Sample", classfile::test::sampleClass().bytes, jvm_->newClassLoader());
    }
    for (const auto& bound : jvm_->boundNatives()) {
      if (bound.name == "c100") call_ = reinterpret_cast<CallNative>(bound.function);
      if (bound.name == "xJ") exitNative_ = reinterpret_cast<ExitNative>(bound.function);
    }
    for (std::int32_t id = 0; const transform::HookSite* s = transform::findHookSite(id); ++id) {
      (s->kind == kEntryHook ? entrySites_ : exitSites_).push_back(id);
    }
  }

  void SetUp() override {
    ASSERT_NE(call_, nullptr);
    ASSERT_NE(exitNative_, nullptr);
    ASSERT_EQ(entrySites_.size(), static_cast<std::size_t>(kLoads));
    ASSERT_EQ(exitSites_.size(), static_cast<std::size_t>(kLoads));
    entry_ = Script{};
    exit_ = Script{};
    entry_.call = call_;
    entry_.site = entrySites_[0];
  }

  // Every value a hook may change is clear, as a fresh record has it.
  static void expectClean(const Seen& seen) {
    EXPECT_EQ(seen.handled, 0);
    EXPECT_EQ(seen.replacedResultAs, '\0');
    EXPECT_EQ(seen.replacedAs, '\0');
    EXPECT_EQ(seen.errorText, '\0');
  }

  static inline FakeJvm* jvm_ = nullptr;
  static inline Script entry_, exit_;
  static inline CallNative call_ = nullptr;
  static inline ExitNative exitNative_ = nullptr;
  static inline std::vector<jint> entrySites_, exitSites_;
};

TEST_F(HookCallRecords, WhatAHookChangedOnOneCallIsGoneOnTheNext) {
  JNIEnv* env = jvm_->env();
  const jint site = entrySites_[0];
  const struct {
    Act act;
    jint answer;
  } calls[] = {{Act::ChangeArgument, transform::kGoOnReplaced},
               {Act::Cancel, transform::kHandled},
               {Act::Fail, transform::kGoOn},
               {Act::Nothing, transform::kGoOn},
               {Act::Nothing, transform::kGoOn}};
  for (jlong i = 0; const auto& c : calls) {
    entry_.next = c.act;
    EXPECT_EQ(call_(env, nullptr, site, nullptr, 10 + i), c.answer) << i;
    ASSERT_EQ(entry_.seen.size(), static_cast<std::size_t>(i + 1));
    EXPECT_EQ(entry_.seen.back().argument, 10 + i);
    expectClean(entry_.seen.back());
    ++i;
  }

  // An exit hook's new value counts for its own call only.
  const jint exitSite = exitSites_[0];
  exit_.next = Act::ChangeResult;
  EXPECT_EQ(exitNative_(env, nullptr, 1, nullptr, exitSite), 7);
  EXPECT_EQ(exitNative_(env, nullptr, 2, nullptr, exitSite), 2);
  EXPECT_EQ(exitNative_(env, nullptr, 3, nullptr, exitSite), 3);
  ASSERT_EQ(exit_.seen.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(exit_.seen[i].result, static_cast<std::int64_t>(i + 1));
    expectClean(exit_.seen[i]);
  }
}

TEST_F(HookCallRecords, EachCallSeesItsOwnSiteAndEnvironment) {
  JNIEnv* env = jvm_->env();
  JNIEnv attachedAgain = *env;  // the same functions at another address, as a new attach gives
  const jint first = entrySites_[0];
  const jint sameSlot = entrySites_[8];
  const struct {
    jint site;
    JNIEnv* env;
  } calls[] = {{first, env}, {sameSlot, env}, {first, env}, {first, &attachedAgain}, {first, env}, {sameSlot, env}};
  for (const auto& c : calls) call_(c.env, nullptr, c.site, nullptr, 1);
  ASSERT_EQ(entry_.seen.size(), std::size(calls));
  for (std::size_t i = 0; i < std::size(calls); ++i) {
    EXPECT_EQ(entry_.seen[i].letters, transform::findHookSite(calls[i].site)->argumentLetters) << i;
    EXPECT_EQ(entry_.seen[i].env, calls[i].env) << i;
  }
}

TEST_F(HookCallRecords, ACallFromInsideAHookLeavesTheOuterRecordAlone) {
  JNIEnv* env = jvm_->env();
  const jint site = entrySites_[0];
  entry_.next = Act::CallAgain;
  EXPECT_EQ(call_(env, nullptr, site, nullptr, 1), transform::kGoOn);
  EXPECT_EQ(entry_.nestedAnswer, transform::kGoOnReplaced);
  EXPECT_TRUE(entry_.outerRecordKept);
  ASSERT_EQ(entry_.seen.size(), 2u);
  EXPECT_EQ(entry_.seen[0].argument, 1);
  EXPECT_EQ(entry_.seen[1].argument, 5);

  EXPECT_EQ(call_(env, nullptr, site, nullptr, 2), transform::kGoOn);
  ASSERT_EQ(entry_.seen.size(), 3u);
  EXPECT_EQ(entry_.seen[2].argument, 2);
  expectClean(entry_.seen[2]);
}

}  // namespace
}  // namespace mg::test
