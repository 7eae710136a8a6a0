// The mods' hooks over a fake JVM: what filing answers, what a class load
// makes of the hooks, and each way a hook fails, reported once with the
// module and the reason while the class loads unchanged.
#include "transform/ModHooks.hpp"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "marrowgate/Services.hpp"
#include "marrowgate/classfile/ClassFile.hpp"
#include "marrowgate/classfile/Edits.hpp"
#include "mod/LoadLibrary.hpp"
#include "platform/LogSafeFileName.hpp"
#include "tests/classfile/SampleClass.hpp"
#include "tests/support/FakeJvm.hpp"
#include "tests/support/TempDir.hpp"
#include "tests/transform/OrderProbe.hpp"
#include "transform/HookOwner.hpp"
#include "transform/HookSites.hpp"

namespace mg::test {
namespace {

using Bytes = std::vector<unsigned char>;

class LinesLogger : public logging::Logger {
 public:
  std::string_view prefix() const override { return "Test"; }
  void setLevel(logging::Level) override {}
  void setMaxBytes(std::uint64_t) override {}
  logging::Level level() const override { return logging::Level::Trace; }
  void enqueue(logging::Message&& m) override {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(m.text));
  }
  // Lines holding `text`.
  std::vector<std::string> linesWith(const std::string& text) const {
    std::lock_guard lock(mutex_);
    std::vector<std::string> found;
    for (const auto& l : lines_) {
      if (l.find(text) != std::string::npos) found.push_back(l);
    }
    return found;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

Bytes plainClass(const std::string& name);

// One fake JVM for the suite: the hooks keep the environment they made from
// it for the rest of the process.
FakeJvm& jvm() {
  static FakeJvm* j = [] {
    auto* fake = new FakeJvm();
    // Held before any hook was asked for.
    for (const char* name : {"t/HeldBeforeHooks", "t/HeldBeforeHooks2"}) {
      fake->addLoadedClass(name, plainClass(name));
    }
    return fake;
  }();
  return *j;
}

LinesLogger& log() {
  static auto* logger = new LinesLogger();
  static const bool prepared = [] {
    transform::prepareModHooks(jvm().vm(), std::shared_ptr<logging::Logger>(logger, [](logging::Logger*) {}));
    return true;
  }();
  (void)prepared;
  return *logger;
}

struct MethodSpec {
  std::string name;
  std::string descriptor;
  std::uint16_t access;
};

constexpr std::uint16_t kPublic = 0x0001, kStatic = 0x0008, kInterface = 0x0200, kAbstract = 0x0400;

// A class (or an interface) whose methods each just return.
Bytes classBytes(const std::string& name, std::uint16_t access, const std::vector<MethodSpec>& methods) {
  using namespace classfile::test;
  ClassAssembler pool;
  const auto self = pool.classRef(name);
  const auto super = pool.classRef("java/lang/Object");
  const auto code = pool.utf8("Code");
  std::vector<std::uint8_t> rest;
  put16(rest, access);
  put16(rest, self);
  put16(rest, super);
  put16(rest, 0);  // interfaces
  put16(rest, 0);  // fields
  put16(rest, static_cast<unsigned>(methods.size()));
  for (const auto& m : methods) {
    put16(rest, m.access);
    put16(rest, pool.utf8(m.name));
    put16(rest, pool.utf8(m.descriptor));
    if (m.access & kAbstract) {
      put16(rest, 0);
      continue;
    }
    put16(rest, 1);
    std::vector<std::uint8_t> body;
    put16(body, 1);  // max_stack
    put16(body, 4);  // max_locals
    put32(body, 1);
    put8(body, 0xB1);  // return
    put16(body, 0);    // exception table
    put16(body, 0);    // attributes
    putAttribute(rest, code, body);
  }
  put16(rest, 0);  // class attributes
  std::vector<std::uint8_t> out;
  put32(out, 0xCAFEBABE);
  put16(out, 0);
  put16(out, 61);
  put16(out, pool.count);
  out.insert(out.end(), pool.pool.begin(), pool.pool.end());
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

Bytes plainClass(const std::string& name) {
  return classBytes(name, kPublic, {{"run", "()V", kPublic}, {"tick", "(I)V", kPublic | kStatic}});
}

// Named t/Interface...: a default method run()V and a static one tick(I)V.
Bytes anyClass(const std::string& name) {
  if (name.find("/Interface") == std::string::npos) return plainClass(name);
  return classBytes(
      name, kPublic | kInterface | kAbstract,
      {{"run", "()V", kPublic}, {"tick", "(I)V", kPublic | kStatic}, {"size", "()I", kPublic | kAbstract}});
}

// ---- hooks the cases file ----

std::int32_t leaveUnchanged(void*, const char*, const std::uint8_t*, std::size_t, void*, EmitBytesFn, ServiceError*) {
  return kHookUnchanged;
}

std::int32_t failWithReason(void*, const char*, const std::uint8_t*, std::size_t, void*, EmitBytesFn,
                            ServiceError* error) {
  std::snprintf(error->text, sizeof error->text, "threw probe failure");
  return kServiceFailed;
}

std::int32_t emitOtherClass(void*, const char*, const std::uint8_t*, std::size_t, void* sink, EmitBytesFn emit,
                            ServiceError*) {
  const Bytes other = plainClass("t/SomeOtherClass");
  emit(sink, other.data(), other.size());
  return kHookReplaced;
}

// Adds a field: replaced bytes that still name the class.
std::int32_t addConstant(void*, const char*, const std::uint8_t* bytes, std::size_t size, void* sink, EmitBytesFn emit,
                         ServiceError*) {
  auto read = classfile::ClassFile::tryRead(std::span<const std::uint8_t>(bytes, size));
  if (!read) return kServiceFailed;
  classfile::addField(*read.classFile, 0x0008, "addedByAHook", "I");
  const auto out = read.classFile->write();
  emit(sink, out.data(), out.size());
  return kHookReplaced;
}

// Leaves an exception pending and asks for a change, which must not be made.
std::int32_t throwJavaAndReplace(void* user, const char* name, const std::uint8_t* bytes, std::size_t size, void* sink,
                                 EmitBytesFn emit, ServiceError* error) {
  JNIEnv* env = jvm().env();
  env->ThrowNew(env->FindClass("java/lang/IllegalStateException"), "from a class hook");
  return addConstant(user, name, bytes, size, sink, emit, error);
}

int g_methodCalls = 0;

std::int32_t countCall(void*, void*, void*, ServiceError*) {
  ++g_methodCalls;
  return kServiceOk;
}

std::int32_t throwJava(void*, void* env, void*, ServiceError*) {
  auto* jni = static_cast<JNIEnv*>(env);
  jni->ThrowNew(jni->FindClass("java/lang/IllegalStateException"), "from a hook");
  return kServiceOk;
}

std::string self() { return transform::moduleFileOf(reinterpret_cast<const void*>(&leaveUnchanged)); }

constexpr std::string_view kDispatchClass = "marrowgate/dispatch/Hooks";

// The sites the loader made for the class, oldest first. Every load or
// retransformation makes new ones, so the class's code calls the newest.
std::vector<std::int32_t> sitesOf(const std::string& cls) {
  std::vector<std::int32_t> ids;
  for (std::int32_t id = 0; const transform::HookSite* s = transform::findHookSite(id); ++id) {
    if (s->className == cls) ids.push_back(id);
  }
  return ids;
}

void* dispatchNative(std::string_view name) {
  for (const auto& n : jvm().boundNatives()) {
    if (n.className == kDispatchClass && n.name == name) return n.function;
  }
  ADD_FAILURE() << "no native " << name << " bound on the dispatch class";
  return nullptr;
}

// Runs an entry site as the hooked code does, through the call native of the
// method's shape: run()V passes nothing, tick(I)V one int (as a long).
jint enterSite(std::int32_t site, jlong argument = 7) {
  const transform::HookSite* s = transform::findHookSite(site);
  if (s->arguments.empty()) {
    using Native = jint(JNICALL*)(JNIEnv*, jclass, jint, jobject);
    return reinterpret_cast<Native>(dispatchNative("c000"))(jvm().env(), nullptr, site, nullptr);
  }
  using Native = jint(JNICALL*)(JNIEnv*, jclass, jint, jobject, jlong);
  return reinterpret_cast<Native>(dispatchNative("c100"))(jvm().env(), nullptr, site, nullptr, argument);
}

// Runs the hooks the class's code reaches, as a call of the hooked method would.
void callHookedMethod(const std::string& cls) {
  const auto sites = sitesOf(cls);
  if (!sites.empty()) enterSite(sites.back());
}

bool callsTheDispatchClass(const Bytes& bytes) {
  return std::search(bytes.begin(), bytes.end(), kDispatchClass.begin(), kDispatchClass.end()) != bytes.end();
}

std::size_t nativeMethods(const classfile::ClassFile& cls) {
  return static_cast<std::size_t>(std::count_if(cls.methods().begin(), cls.methods().end(), [](const auto& m) {
    return (m.access & classfile::access::kNative) != 0;
  }));
}

struct HookCase {
  const char* what;
  bool loadedBefore;  // the JVM holds the class when the hook is filed
  // Files the hooks on `cls`; returns what filing answered ("" when filed).
  std::function<std::string(const std::string& cls)> file;
  bool changed;                     // the class is defined with other bytes
  std::size_t sites;                // hook sites the loader made for the class
  int calls;                        // mod function calls when the hooked method runs
  std::string logged;               // one log line holds this, after "<module> on <class>"
  std::string refusal = {};         // what filing answered
  const char* className = nullptr;  // the class, when not a fresh one
};

std::string fileClassHook(const std::string& cls, ClassHookFn fn) {
  ServiceError error{};
  return transform::addClassHook(cls.c_str(), fn, nullptr, &error) == kServiceOk ? "" : error.text;
}

std::string fileMethodHook(const std::string& cls, const char* method, const char* descriptor, MethodHookFn fn) {
  ServiceError error{};
  return transform::addMethodHook(cls.c_str(), method, descriptor, fn, nullptr, &error) == kServiceOk ? "" : error.text;
}

// Method hooks on a loaded class go in by retransformation, and an
// interface's methods take them like a class's: the hooked code calls the
// dispatch class, and the class gains no member.
TEST(ModHooks, EachHookIsInstalledOrReportedOnceAndTheClassStaysValid) {
  log();
  const std::vector<HookCase> cases = {
      {"a method hook", false, [](auto& c) { return fileMethodHook(c, "run", "()V", &countCall); }, true, 1, 1, ""},
      {"a method hook on a static method", false, [](auto& c) { return fileMethodHook(c, "tick", "(I)V", &countCall); },
       true, 1, 1, ""},
      {"no such method", false, [](auto& c) { return fileMethodHook(c, "walk", "()V", &countCall); }, false, 0, 0,
       ".walk()V not installed: the class has no such method"},
      {"a method hook leaving a Java exception pending", false,
       [](auto& c) { return fileMethodHook(c, "run", "()V", &throwJava); }, true, 1, 0,
       ".run()V left a Java exception pending; it was cleared"},
      {"a method hook on a loaded class", true, [](auto& c) { return fileMethodHook(c, "run", "()V", &countCall); },
       true, 1, 1, ""},
      {"a method hook on a loaded class the JVM will not modify", true,
       [](auto& c) {
         jvm().addLoadedClass(c, plainClass(c), false);
         return fileMethodHook(c, "run", "()V", &countCall);
       },
       false, 0, 0, "", "the class is already loaded and the JVM does not allow it to be changed"},
      {"a static initialiser hook on a class already initialised", true,
       [](auto& c) {
         jvm().setClassInitialised(c);
         return fileMethodHook(c, "<clinit>", "()V", &countCall);
       },
       false, 0, 0, "", "the class is already initialised: its static initialiser has run and does not run again"},
      {"a class hook", false, [](auto& c) { return fileClassHook(c, &addConstant); }, true, 0, 0, ""},
      {"a class hook that fails", false, [](auto& c) { return fileClassHook(c, &failWithReason); }, false, 0, 0,
       " failed, the class is left unchanged: threw probe failure"},
      {"a class hook whose output names another class", false,
       [](auto& c) { return fileClassHook(c, &emitOtherClass); }, false, 0, 0,
       " returned the class t/SomeOtherClass instead, the class is left unchanged"},
      {"a class hook that leaves a Java exception pending", false,
       [](auto& c) { return fileClassHook(c, &throwJavaAndReplace); }, false, 0, 0,
       " left a Java exception pending; it was cleared and the class is left unchanged by the hook"},
      {"a class hook on a loaded class", true, [](auto& c) { return fileClassHook(c, &addConstant); }, true, 0, 0, ""},
      {"a method hook on a class loaded before any hook", true,
       [](auto& c) { return fileMethodHook(c, "run", "()V", &countCall); }, true, 1, 1, "", "", "t/HeldBeforeHooks"},
      {"a class hook on a class loaded before any hook", true, [](auto& c) { return fileClassHook(c, &addConstant); },
       true, 0, 0, "", "", "t/HeldBeforeHooks2"},
      {"a hook handed the receiver on a constructor", false,
       [](auto& c) { return fileMethodHook(c, "<init>", "()V", &countCall); }, false, 0, 0, "",
       "a constructor cannot be hooked: the hook is handed the receiver, which is not initialised at a constructor's "
       "entry"},
      {"an interface's default method", false, [](auto& c) { return fileMethodHook(c, "run", "()V", &countCall); },
       true, 1, 1, ""},
      {"an interface's static method beside a class hook that applies", false,
       [](auto& c) { return fileMethodHook(c, "tick", "(I)V", &countCall) + fileClassHook(c, &addConstant); }, true, 1,
       1, ""},
      {"an interface's abstract method", false, [](auto& c) { return fileMethodHook(c, "size", "()I", &countCall); },
       false, 0, 0, ".size()I not installed: t/InterfaceCase"},
      {"an interface's abstract method, the interface loaded", true,
       [](auto& c) { return fileMethodHook(c, "size", "()I", &countCall); }, false, 0, 0, "",
       "t/InterfaceLoaded.size()I: abstract method has no code", "t/InterfaceLoaded"},
  };
  int n = 0;
  for (const HookCase& c : cases) {
    SCOPED_TRACE(c.what);
    const bool isInterface = std::string_view(c.what).find("interface") != std::string_view::npos;
    const std::string cls =
        c.className != nullptr ? c.className : (isInterface ? "t/InterfaceCase" : "t/Case") + std::to_string(n);
    ++n;
    const Bytes original = anyClass(cls);
    if (c.loadedBefore && jvm().classBytes(cls).empty()) jvm().loadClass(cls, original);
    EXPECT_EQ(c.file(cls), c.refusal);
    const Bytes defined = c.loadedBefore ? jvm().classBytes(cls) : jvm().loadClass(cls, original);
    EXPECT_EQ(defined != original, c.changed);
    auto reread = classfile::ClassFile::tryRead(defined);
    ASSERT_TRUE(reread) << reread.error;
    EXPECT_EQ(reread.classFile->name(), cls);
    auto before = classfile::ClassFile::tryRead(original);
    ASSERT_TRUE(before) << before.error;
    EXPECT_EQ(reread.classFile->accessFlags(), before.classFile->accessFlags());
    EXPECT_EQ(reread.classFile->methods().size(), before.classFile->methods().size());
    EXPECT_EQ(nativeMethods(*reread.classFile), nativeMethods(*before.classFile));
    EXPECT_EQ(callsTheDispatchClass(defined), c.sites > 0);

    EXPECT_EQ(sitesOf(cls).size(), c.sites);
    g_methodCalls = 0;
    callHookedMethod(cls);
    EXPECT_EQ(g_methodCalls, c.calls);
    EXPECT_FALSE(jvm().exceptionPending());
    if (!c.logged.empty()) {
      EXPECT_EQ(log().linesWith(self() + " on " + cls + c.logged).size(), 1u);
      callHookedMethod(cls);  // a second failure is not reported again
    }
    EXPECT_EQ(log().linesWith(" on " + cls).size(), c.logged.empty() ? 0u : 1u);
  }
}

TEST(ModHooks, NamesInTheWrongFormAreRefusedWithTheReason) {
  log();
  struct Case {
    const char* className;
    const char* method;  // null: a class hook
    const char* descriptor;
    const char* refusal;
  };
  const Case cases[] = {
      {"adv.Hot", "run", "()V", "the class name adv.Hot has dots; give the internal name, with slashes: adv/Hot"},
      {"Ladv/Hot;", "run", "()V", "the class name Ladv/Hot; is a descriptor; give the internal name adv/Hot"},
      {"adv.Sync", nullptr, nullptr,
       "the class name adv.Sync has dots; give the internal name, with slashes: adv/Sync"},
      {"", nullptr, nullptr, "the class name is empty"},
      {"[Ladv/Hot;", nullptr, nullptr, "[Ladv/Hot; names an array class, which has no class file to hook"},
      {"adv//Hot", nullptr, nullptr, "the class name adv//Hot is not an internal class name"},
      {"/adv/Hot", "run", "()V", "the class name /adv/Hot is not an internal class name"},
      {"adv/Hot/", "run", "()V", "the class name adv/Hot/ is not an internal class name"},
      {"adv/Hot", "", "()V", "the method name is empty"},
      {"adv/Hot", "a.run", "()V", "the method name a.run holds a character"},
      {"adv/Hot", "<run>", "()V", "the method name <run> holds a character"},
      {"adv/Hot", "run", "", "the descriptor  is not a method descriptor"},
      {"adv/Hot", "run", "V", "the descriptor V is not a method descriptor"},
      {"adv/Hot", "run", "()", "the descriptor () is not a method descriptor"},
      {"adv/Hot", "run", "(I", "the descriptor (I is not a method descriptor"},
      {"adv/Hot", "run", "(Q)V", "the descriptor (Q)V is not a method descriptor"},
      {"adv/Hot", "run", "(Ljava/lang/String)V", "the descriptor (Ljava/lang/String)V is not a method descriptor"},
      {"adv/Hot", "run", "(L;)V", "the descriptor (L;)V is not a method descriptor"},
      {"adv/Hot", "run", "()VV", "the descriptor ()VV is not a method descriptor"},
      {"adv/Hot", "run", "(I)[V", "the descriptor (I)[V is not a method descriptor"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.className) + " " + (c.method ? c.method : "") + (c.descriptor ? c.descriptor : ""));
    const std::string refused = c.method == nullptr ? fileClassHook(c.className, &leaveUnchanged)
                                                    : fileMethodHook(c.className, c.method, c.descriptor, &countCall);
    EXPECT_EQ(refused.rfind(c.refusal, 0), 0u) << refused;
  }
  // Names in the right form, each kind of type once.
  EXPECT_EQ(fileMethodHook("adv/Names", "<clinit>", "()V", &countCall), "");
  EXPECT_EQ(fileMethodHook("adv/Names", "run", "(BCDFIJSZ[[Ljava/lang/String;Ladv/Names;)[J", &countCall), "");
  EXPECT_EQ(fileClassHook("Ladv/Names", &leaveUnchanged), "");
}

// The dispatch class goes into the hooked class's own loader, once per
// loader, and a class of a named module is made to read it. Where it cannot
// be defined, the hook is reported with the JVM's reason and the class loads
// as it was.
TEST(ModHooks, TheDispatchClassIsDefinedInTheHookedClassesLoader) {
  log();
  auto copiesIn = [](jobject loader) {
    const auto all = jvm().definedClasses();
    return std::count_if(all.begin(), all.end(),
                         [&](const auto& d) { return d.name == kDispatchClass && d.loader == loader; });
  };
  jobject game = jvm().newClassLoader();
  for (const std::string cls : {"t/InLoader1", "t/InLoader2"}) {
    ASSERT_EQ(fileMethodHook(cls, "run", "()V", &countCall), "");
    EXPECT_TRUE(callsTheDispatchClass(jvm().loadClass(cls, plainClass(cls), game)));
  }
  EXPECT_EQ(copiesIn(game), 1);

  jvm().addNamedModule("t/mod", "game.core");
  ASSERT_EQ(fileMethodHook("t/mod/Core", "run", "()V", &countCall), "");
  EXPECT_TRUE(callsTheDispatchClass(jvm().loadClass("t/mod/Core", plainClass("t/mod/Core"), game)));
  const auto reads = jvm().moduleReads();
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].from, "game.core");
  EXPECT_EQ(reads[0].to, "unnamed");

  // A loader that holds a class of the dispatch class's name already.
  jobject taken = jvm().newClassLoader();
  const Bytes squatter = plainClass(std::string(kDispatchClass));
  ASSERT_NE(jvm().env()->DefineClass(kDispatchClass.data(), taken, reinterpret_cast<const jbyte*>(squatter.data()),
                                     static_cast<jsize>(squatter.size())),
            nullptr);
  ASSERT_EQ(fileMethodHook("t/Taken", "run", "()V", &countCall), "");
  const Bytes original = plainClass("t/Taken");
  EXPECT_EQ(jvm().loadClass("t/Taken", original, taken), original);
  EXPECT_EQ(log()
                .linesWith(self() +
                           " on t/Taken.run()V not installed: the loader's dispatch class could not be defined in the "
                           "class's loader: java.lang.LinkageError: loader attempted duplicate class definition for " +
                           std::string(kDispatchClass) + ".")
                .size(),
            1u);
  EXPECT_FALSE(jvm().exceptionPending());
}

// A mod filing hooks from its own thread while the game loads the classes:
// each hook goes in, by the load or by retransformation, and runs once.
TEST(ModHooks, HooksFiledWhileTheirClassLoadsAreAllInstalled) {
  log();
  constexpr int kClasses = 150;
  std::vector<std::string> names;
  for (int i = 0; i < kClasses; ++i) names.push_back("t/Race" + std::to_string(i));
  std::vector<std::string> answers(kClasses);
  // Class by class, both threads set off together.
  std::atomic<int> started{-1}, loaded{0};
  std::thread loading([&] {
    for (int i = 0; i < kClasses; ++i) {
      while (started.load() < i) std::this_thread::yield();
      jvm().loadClass(names[i], plainClass(names[i]));
      loaded.store(i + 1);
    }
  });
  for (int i = 0; i < kClasses; ++i) {
    started.store(i);
    // From round to round the filing sets off a little later.
    for (int k = 0; k < i % 24; ++k) std::this_thread::yield();
    answers[i] = fileMethodHook(names[i], "run", "()V", &countCall);
    while (loaded.load() <= i) std::this_thread::yield();
  }
  loading.join();
  for (int i = 0; i < kClasses; ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(answers[i], "");
    EXPECT_TRUE(callsTheDispatchClass(jvm().classBytes(names[i]))) << "filed, but not in the class";
    g_methodCalls = 0;
    callHookedMethod(names[i]);
    EXPECT_EQ(g_methodCalls, 1);
  }
}

std::vector<std::string> g_order;

void recordTag(const char* tag) { g_order.emplace_back(tag); }

// Two modules, filed in the reverse order of their file names.
// Two modules, filed in the reverse order of their file names: without an
// open order from the loader they run by file name, with one in its order.
TEST(ModHooks, HooksOfSeveralModulesRunInTheModulesOpenOrder) {
  log();
  void* b = mod::LoadModLibrary(MG_ORDER_MODULE_B, false);
  ASSERT_NE(b, nullptr) << mod::LastModLibraryError();
  void* a = mod::LoadModLibrary(MG_ORDER_MODULE_A, false);
  ASSERT_NE(a, nullptr) << mod::LastModLibraryError();
  auto hookA = reinterpret_cast<ClassHookFn>(mod::LoadModSymbol(a, "orderHook"));
  auto hookB = reinterpret_cast<ClassHookFn>(mod::LoadModSymbol(b, "orderHook"));
  ASSERT_NE(hookA, hookB);
  static OrderProbe probe{&recordTag};
  const auto fileAndLoad = [&](const std::string& cls) {
    ServiceError error{};
    ASSERT_EQ(transform::addClassHook(cls.c_str(), hookB, &probe, &error), kServiceOk) << error.text;
    ASSERT_EQ(transform::addClassHook(cls.c_str(), hookA, &probe, &error), kServiceOk) << error.text;
    ASSERT_EQ(transform::addClassHook(cls.c_str(), hookB, &probe, &error), kServiceOk) << error.text;
    g_order.clear();
    jvm().loadClass(cls, plainClass(cls));
  };
  fileAndLoad("t/Ordered");
  EXPECT_EQ(g_order, (std::vector<std::string>{"a", "b", "b"}));

  // Declarations can put B first.
  transform::setModuleOpenOrder({std::filesystem::path(MG_ORDER_MODULE_B).filename().string(),
                                 std::filesystem::path(MG_ORDER_MODULE_A).filename().string()});
  fileAndLoad("t/OrderedByOpening");
  transform::setModuleOpenOrder({});
  EXPECT_EQ(g_order, (std::vector<std::string>{"b", "b", "a"}));
}

// A line feed in a module's file name would start a forged log line.
TEST(ModHooks, ModuleFileNamesAreEscapedInTheLog) {
#ifdef _WIN32
  GTEST_SKIP() << "a Windows file name cannot hold a line feed or an escape";
#endif
  log();
  const TempDir dir;
  const std::string fileName = "hooks\n[Marrowgate] ERROR forged\x1b]0;title.so";
  std::filesystem::copy_file(MG_ORDER_MODULE_A, dir.path() / fileName);
  void* module = mod::LoadModLibrary((dir.path() / fileName).string(), false);
  ASSERT_NE(module, nullptr) << mod::LastModLibraryError();
  auto failing = reinterpret_cast<ClassHookFn>(mod::LoadModSymbol(module, "failHook"));
  ASSERT_NE(failing, nullptr);
  const std::string cls = "t/Escaped";
  ASSERT_EQ(fileClassHook(cls, failing), "");
  jvm().loadClass(cls, plainClass(cls));
  const auto lines = log().linesWith(" on " + cls + " failed");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("Class hook of " + platform::logSafeFileName(fileName) + " on "), std::string::npos)
      << lines[0];
  EXPECT_EQ(lines[0].find_first_of("\n\x1b"), std::string::npos) << lines[0];
}

// Hooks have no fixed number: thousands on distinct classes are all taken,
// and each class's hook runs from its own site. Last: the other tests list
// the loaded classes, which this one makes many.
TEST(ModHooks, ThousandsOfMethodHooksAreAllInstalled) {
  log();
  constexpr int kClasses = 2000;
  for (int i = 0; i < kClasses; ++i) {
    const std::string cls = "t/Many" + std::to_string(i);
    ASSERT_EQ(fileMethodHook(cls, i % 2 == 0 ? "run" : "tick", i % 2 == 0 ? "()V" : "(I)V", &countCall), "") << cls;
  }
  std::vector<std::int32_t> sites;
  for (int i = 0; i < kClasses; ++i) {
    const std::string cls = "t/Many" + std::to_string(i);
    jvm().loadClass(cls, plainClass(cls));
  }
  for (std::int32_t id = 0; const transform::HookSite* s = transform::findHookSite(id); ++id) {
    if (s->className.rfind("t/Many", 0) == 0) sites.push_back(id);
  }
  ASSERT_EQ(sites.size(), static_cast<std::size_t>(kClasses));
  g_methodCalls = 0;
  for (std::int32_t site : sites) enterSite(site);
  EXPECT_EQ(g_methodCalls, kClasses);
  EXPECT_TRUE(log().linesWith(" on t/Many").empty());
}

}  // namespace
}  // namespace mg::test
