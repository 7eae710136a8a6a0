// The code of behaviour hooks in classes compiled from small Java sources,
// run with verification on by every JDK found. A stub of the dispatch class
// (plain Java methods with the natives' names and descriptors) stands in for
// the loader: it answers as each row of the table plans and prints what the
// hooks were given.

#include "transform/HookCode.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "tests/support/ForEachJdk.hpp"
#include "tests/support/Subprocess.hpp"

namespace mg::transform {
namespace {
namespace fs = std::filesystem;
using classfile::ClassFile;
using classfile::EditResult;
using classfile::MethodCode;

std::vector<std::uint8_t> readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

test::ProcessResult runIn(const fs::path& work, const std::vector<std::string>& argv) {
  return test::runProcess(argv, work, work, std::chrono::seconds(120));
}

// Compiles the Java sources under `sources` into `out` with `javac`.
std::string compile(const fs::path& javac, const std::string& release, const fs::path& sources, const fs::path& out,
                    const std::string& classPath = {}) {
  fs::create_directories(out);
  std::vector<std::string> argv{javac.string(), "--release", release, "-d", out.string()};
  if (!classPath.empty()) argv.insert(argv.end(), {"-cp", classPath});
  for (const auto& entry : fs::recursive_directory_iterator(sources)) {
    if (entry.path().extension() == ".java") argv.push_back(entry.path().string());
  }
  const auto result = runIn(out.parent_path(), argv);
  return result.exitCode == 0 ? std::string() : result.out + result.err;
}

enum class Hook : std::uint8_t { Entry, Cancellable, Exit, Redirect };

struct Edit {
  Hook hook;
  std::int32_t site;
  std::string_view call = {};  // redirect: owner.name(descriptor) as the call site names it
  int nth = 0;                 // redirect: 0 for every call, else the n-th in bytecode order
};

// One hooked method: its hooks, and what hooked.Main prints for its row.
struct Row {
  std::string_view name;
  std::string_view cls;
  std::string_view method;  // name(descriptor)
  std::vector<Edit> edits;
  std::string_view expected;
};

// Edits in the documented order: exit, redirects from the last call, entry.
EditResult hook(ClassFile& cls, const Row& row) {
  const auto paren = row.method.find('(');
  const auto index = cls.findMethod(row.method.substr(0, paren), row.method.substr(paren));
  if (!index) return EditResult::refused("no method " + std::string(row.method));
  auto decoded = MethodCode::decode(cls, *index);
  if (!decoded) return EditResult::refused(decoded.error);
  MethodCode& code = *decoded.code;
  for (const auto& edit : row.edits) {
    if (edit.hook != Hook::Exit) continue;
    if (auto r = insertExitHook(code, cls, edit.site); !r) return r;
  }
  std::vector<std::pair<std::size_t, std::int32_t>> redirects;
  for (const auto& edit : row.edits) {
    if (edit.hook != Hook::Redirect) continue;
    const auto open = edit.call.find('(');
    const auto dot = edit.call.rfind('.', open);
    const auto calls = matchingCalls(code, cls, edit.call.substr(0, dot), edit.call.substr(dot + 1, open - dot - 1),
                                     edit.call.substr(open));
    if (calls.size() < static_cast<std::size_t>(std::max(edit.nth, 1))) {
      return EditResult::refused(std::to_string(calls.size()) + " calls of " + std::string(edit.call));
    }
    if (edit.nth > 0) {
      redirects.emplace_back(calls[static_cast<std::size_t>(edit.nth - 1)], edit.site);
    } else {
      for (const auto call : calls) redirects.emplace_back(call, edit.site);
    }
  }
  std::sort(redirects.rbegin(), redirects.rend());
  for (const auto& [item, site] : redirects) {
    if (auto r = redirectCall(code, cls, item, site); !r) return r;
  }
  for (const auto& edit : row.edits) {
    if (edit.hook != Hook::Entry && edit.hook != Hook::Cancellable) continue;
    if (auto r = insertEntryHook(code, cls, edit.site, edit.hook == Hook::Cancellable); !r) return r;
  }
  return code.commit(cls);
}

// Edits every row's method in the classes under `dir`.
void hookAll(const fs::path& dir, const std::vector<Row>& rows) {
  std::map<std::string, std::unique_ptr<ClassFile>> classes;
  for (const auto& row : rows) {
    auto& cls = classes[std::string(row.cls)];
    if (!cls) cls = std::make_unique<ClassFile>(ClassFile::read(readFile(dir / (std::string(row.cls) + ".class"))));
    const auto result = hook(*cls, row);
    EXPECT_TRUE(result) << row.name << ": " << result.reason();
  }
  for (const auto& [name, cls] : classes) writeFile(dir / (name + ".class"), cls->write());
}

// Blocks of the output by the row names that head them ("== name").
std::map<std::string, std::string> rowsOf(const std::string& output) {
  std::map<std::string, std::string> blocks;
  std::string* block = nullptr;
  std::size_t at = 0;
  while (at < output.size()) {
    const auto end = std::min(output.find('\n', at), output.size());
    const std::string line = output.substr(at, end - at);
    if (line.rfind("== ", 0) == 0) {
      block = &blocks[line.substr(3)];
    } else if (block != nullptr) {
      *block += line + "\n";
    }
    at = end + 1;
  }
  return blocks;
}

constexpr std::string_view kShapes = "hooked/Shapes";
constexpr std::string_view kGreeter = "hooked/Greeter";
constexpr std::string_view kLabel = "hooked/Shapes.label(I)Ljava/lang/String;";
constexpr std::string_view kNote = "hooked/Shapes.note(I)V";

// Hook kind by method kind: one row per shape of code that can break.
const std::vector<Row>& table() {
  static const std::vector<Row> rows = {
      {"static",
       kShapes,
       "mix(IJZC)J",
       {{Hook::Cancellable, 1}},
       "c400 @1 null J[1, 2, 1, 97] D[] L[]\n= 1199\n"
       "c400 @1 null J[1, 2, 1, 97] D[] L[]\n= 3102\n"
       "c400 @1 null J[1, 2, 1, 97] D[] L[]\n= -7\n"},
      {"instance",
       kShapes,
       "name(Ljava/lang/String;F)Ljava/lang/String;",
       {{Hook::Cancellable, 2}},
       "c011 @2 Shapes J[] D[0.5] L[me]\n= who:2.5\n"
       "c011 @2 Shapes J[] D[0.5] L[me]\n= cancelled\n"},
      {"final",
       kShapes,
       "half(F)F",
       {{Hook::Exit, 3}},
       "xD @3 Shapes 1.5\n= 1.5\n"
       "xD @3 Shapes 1.5\n= 0.25\n"},
      // Cancelled: the method returns at once and its exit hook does not run.
      {"synchronized",
       kShapes,
       "add(I)V",
       {{Hook::Cancellable, 4}, {Hook::Exit, 5}},
       "c100 @4 Shapes J[2] D[] L[]\nxV @5 Shapes null\n"
       "c100 @4 Shapes J[5] D[] L[]\n= 2\n"},
      {"private", kShapes, "secret(I)I", {{Hook::Cancellable, 6}}, "c100 @6 Shapes J[1] D[] L[]\n= 15\n"},
      // Without parameters there is nothing to replace: the answer cancels.
      {"interface default",
       kGreeter,
       "hello()Ljava/lang/String;",
       {{Hook::Cancellable, 7}, {Hook::Exit, 8}},
       "c000 @7 Shapes J[] D[] L[]\nxL @8 Shapes hello\n= hello\n"
       "c000 @7 Shapes J[] D[] L[]\nxL @8 Shapes hello\n= changed\n"
       "c000 @7 Shapes J[] D[] L[]\n= cancelled\n"},
      {"interface private",
       kGreeter,
       "wrap(Ljava/lang/String;)Ljava/lang/String;",
       {{Hook::Entry, 9}},
       "c001 @9 Shapes J[] D[] L[a]\n= [x]\n"},
      {"interface static",
       kGreeter,
       "twice(I)I",
       {{Hook::Cancellable, 10}},
       "c100 @10 null J[4] D[] L[]\n= 42\n"
       "c100 @10 null J[4] D[] L[]\n= 8\n"},
      {"arrays and varargs",
       kShapes,
       "scale([DDJ[Ljava/lang/String;)[D",
       {{Hook::Entry, 11}, {Hook::Exit, 12}},
       "c112 @11 null J[3] D[2.0] L[[1.0], [t, u]]\nxL @12 null [16.0, 26.0]\n= [16.0, 26.0]\n"
       "c112 @11 null J[3] D[2.0] L[[1.0], []]\nxL @12 null [5.0]\n= [9.0]\n"},
      {"more than six of a kind",
       kShapes,
       "sum7(IIIIIII)J",
       {{Hook::Cancellable, 13}, {Hook::Exit, 14}},
       "cw @13 null J[1, 2, 3, 4, 5, 6, 7] Dnull Lnull\nxJ @14 null 7654321\n= 7654321\n"
       "cw @13 null J[1, 2, 3, 4, 5, 6, 7] Dnull Lnull\nxJ @14 null 1234567\n= -1\n"},
      // Every return is hooked; the redirected call lies inside the try.
      {"switch and try",
       kShapes,
       "classify(ILjava/lang/String;)Ljava/lang/String;",
       {{Hook::Cancellable, 15},
        {Hook::Exit, 16},
        {Hook::Redirect, 17, "java/lang/Integer.parseInt(Ljava/lang/String;)I"}},
       "c101 @15 null J[1] D[] L[x]\nxL @16 null one\n= one\n"
       "c101 @15 null J[1] D[] L[x]\nc001 @17 null J[] D[] L[12]\nxL @16 null n12\n= n12\n"
       "c101 @15 null J[5] D[] L[x]\nc001 @17 null J[] D[] L[x]\nxL @16 null n99\n= n99\n"
       "c101 @15 null J[5] D[] L[x]\nc001 @17 null J[] D[] L[x]\nxL @16 null nan\n= nan\n"
       "c101 @15 null J[0] D[] L[x]\n= cancelled\n"},
      // A branch back to the first instruction: the entry hook runs once.
      {"loop at entry",
       kShapes,
       "countdown(I)I",
       {{Hook::Cancellable, 32}, {Hook::Redirect, 33, "hooked/Shapes.step(I)I"}},
       "c100 @32 null J[10] D[] L[]\nc100 @33 null J[3] D[] L[]\n= -2\n"
       "c100 @32 null J[10] D[] L[]\n= -1\n"},
      // Entry before super() without a receiver; the exit with it. The first
      // label call runs before super(), the second inside a new Box(...).
      {"constructor",
       "hooked/Made",
       "<init>(ILjava/lang/String;)V",
       {{Hook::Entry, 18}, {Hook::Exit, 19}, {Hook::Redirect, 20, kLabel}},
       "c101 @18 null J[1] D[] L[]\nc100 @20 null J[5] D[] L[]\nc100 @20 null J[6] D[] L[]\nxV @19 Made null\n"
       "= H L9 5\n"
       "c101 @18 null J[2] D[] L[x]\nc100 @20 null J[2] D[] L[]\nc100 @20 null J[3] D[] L[]\nxV @19 Made null\n"
       "= L2 L3 2\n"},
      {"static initialiser",
       "hooked/Init",
       "<clinit>()V",
       {{Hook::Cancellable, 21}, {Hook::Exit, 22}, {Hook::Redirect, 23, "hooked/Shapes.probe(I)I"}},
       "c000 @21 null J[] D[] L[]\nc100 @23 null J[3] D[] L[]\nxV @22 null null\n= 8 set\n"},
      // An int and the receiver stay below the call's values on the stack.
      {"redirect virtual",
       kShapes,
       "callVirtual(I)Ljava/lang/String;",
       {{Hook::Redirect, 24, "hooked/Shapes.tag(Ljava/lang/String;F)Ljava/lang/String;"}},
       "c011 @24 Shapes J[] D[1.5] L[r1]\n= <1r1/1.5\n"
       "c011 @24 Shapes J[] D[1.5] L[r2]\n= <2w/0.5\n"
       "c011 @24 Shapes J[] D[1.5] L[r3]\n= <3H\n"},
      {"redirect static",
       kShapes,
       "callStatic(J)D",
       {{Hook::Redirect, 25, "hooked/Shapes.area(DJ)D"}},
       "c110 @25 null J[5] D[2.0] L[]\n= 13.0\n"
       "c110 @25 null J[5] D[2.0] L[]\n= 1.5\n"},
      {"redirect interface",
       kShapes,
       "callInterface(Lhooked/Greeter;)Ljava/lang/String;",
       {{Hook::Redirect, 26, "hooked/Greeter.greet(Ljava/lang/String;)Ljava/lang/String;"}},
       "c001 @26 Shapes J[] D[] L[g]\n= H\n"
       "c001 @26 Shapes J[] D[] L[g]\n= hi z\n"},
      {"redirect interface static",
       kShapes,
       "callInterfaceStatic(I)I",
       {{Hook::Redirect, 27, "hooked/Greeter.twice(I)I"}},
       "c100 @27 null J[4] D[] L[]\n= 11\n"
       "c100 @27 null J[4] D[] L[]\nc100 @10 null J[4] D[] L[]\n= 9\n"},
      {"redirect void, every call",
       kShapes,
       "callVoid(I)V",
       {{Hook::Redirect, 28, kNote}},
       "c100 @28 null J[1] D[] L[]\nc100 @28 null J[2] D[] L[]\nnote 2\n"},
      // invokespecial: the receiver keeps the type the verifier demands.
      {"redirect super",
       "hooked/Sub",
       "tag(Ljava/lang/String;F)Ljava/lang/String;",
       {{Hook::Redirect, 29, "hooked/Shapes.tag(Ljava/lang/String;F)Ljava/lang/String;"}},
       "c011 @29 Sub J[] D[2.0] L[v]\n= sub w/4.0\n"},
      // The frame after the call names a supertype of its result.
      {"redirect before a join",
       kShapes,
       "callBeforeJoin(Z)Ljava/lang/Object;",
       {{Hook::Redirect, 34, kLabel}},
       "c100 @34 null J[1] D[] L[]\n= H\n"
       "c100 @34 null J[1] D[] L[]\n= L1\n"},
      {"redirect wide",
       kShapes,
       "callWide()J",
       {{Hook::Redirect, 30, "hooked/Shapes.sum7(IIIIIII)J"}},
       "cw @30 null J[1, 2, 3, 4, 5, 6, 7] Dnull Lnull\ncw @13 null J[7, 6, 5, 4, 3, 2, 1] Dnull Lnull\n"
       "xJ @14 null 1234567\n= 1234567\n"},
      // javac's second copy of the finally block runs on the exception's path.
      {"redirect the nth call",
       kShapes,
       "withFinally(I)I",
       {{Hook::Redirect, 31, kNote, 2}},
       "note 1\n= 1\n"
       "c100 @31 null J[-1] D[] L[]\n= negative\n"},
  };
  return rows;
}

class HookCode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fs::remove_all(work());
    failure() = compile(MG_JAVAC, "17", fs::path(MG_HOOKCODE_JAVA_SOURCES) / "hookcode", compiled());
  }
  static void TearDownTestSuite() { fs::remove_all(work()); }

  // One folder per process: the tests of this suite may run at once.
  static fs::path work() {
    static const fs::path dir = fs::path(MG_HOOKCODE_TEST_WORK) / std::to_string(::getpid());
    return dir;
  }
  static fs::path compiled() { return work() / "compiled"; }
  static std::string& failure() {
    static std::string text;
    return text;
  }

  void SetUp() override { ASSERT_EQ(failure(), ""); }

  // A fresh copy of the compiled classes, for one test to edit.
  static fs::path copy(const std::string& name) {
    const fs::path dir = work() / name;
    fs::remove_all(dir);
    fs::copy(compiled(), dir, fs::copy_options::recursive);
    return dir;
  }

  static std::unique_ptr<ClassFile> load(const std::string& name) {
    return std::make_unique<ClassFile>(ClassFile::read(readFile(compiled() / (name + ".class"))));
  }
};

TEST_F(HookCode, EveryKindOfHookRunsInEveryKindOfMethod) {
  const fs::path dir = copy("table");
  hookAll(dir, table());
  test::forEachInstalledJdk([&](const test::Jdk& jdk) {
    const auto run =
        runIn(dir, {jdk.java.string(), "-Xverify:all", "-XX:-UsePerfData", "-cp", dir.string(), "hooked.Main"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    auto blocks = rowsOf(run.out);
    for (const auto& row : table()) {
      EXPECT_EQ(blocks[std::string(row.name)], row.expected) << row.name;
    }
  });
}

// Java 25 lets a constructor change its parameters and call methods before
// super(): the entry hook still comes first, the redirect runs before super().
TEST_F(HookCode, Java25ConstructorWithCodeBeforeSuper) {
  std::vector<test::Jdk> later;
  for (const auto& jdk : test::installedJdks()) {
    if (jdk.feature >= 25) later.push_back(jdk);
  }
  test::forEachJdk(test::newestOf(later), "JDK 25 or later", [&](const test::Jdk& jdk) {
    const fs::path dir = copy("java25");
    const auto failed =
        compile(jdk.home / "bin" / "javac", "25", fs::path(MG_HOOKCODE_JAVA_SOURCES) / "hookcode25", dir, dir.string());
    ASSERT_EQ(failed, "");
    hookAll(dir,
            {{"early",
              "hooked25/Early$Child",
              "<init>(I)V",
              {{Hook::Entry, 40}, {Hook::Exit, 41}, {Hook::Redirect, 42, "hooked25/Early.label(I)Ljava/lang/String;"}},
              ""}});
    const auto run =
        runIn(dir, {jdk.java.string(), "-Xverify:all", "-XX:-UsePerfData", "-cp", dir.string(), "hooked25.Early"});
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_EQ(run.out,
              "c100 @40 null J[4] D[] L[]\nc100 @42 null J[0] D[] L[]\nxV @41 Child null\nE0\n"
              "c100 @40 null J[2] D[] L[]\nc100 @42 null J[2] D[] L[]\nxV @41 Child null\nH\n");
  });
}

TEST_F(HookCode, NativesAreNamedForTheirShape) {
  const auto layout = layoutOf("(IJZ[ILjava/lang/String;DF)V", true);
  EXPECT_EQ(callNativeName(layout), "c322");
  EXPECT_EQ(callNativeDescriptor(layout), "(ILjava/lang/Object;JJJDDLjava/lang/Object;Ljava/lang/Object;)I");
  EXPECT_EQ(layout.parameters[3].descriptor, "[I");
  EXPECT_EQ(layout.parameters[5].slot, 6);  // after the long's two
  const auto six = layoutOf("(IIIIII)I", false);
  EXPECT_EQ(callNativeName(six), "c600");
  EXPECT_EQ(six.parameters[0].slot, 1);
  const auto seven = layoutOf("(DDDDDDDI)I", true);
  EXPECT_EQ(callNativeName(seven), "cw");
  EXPECT_EQ(callNativeDescriptor(seven), "(ILjava/lang/Object;[J[D[Ljava/lang/Object;)I");
}

TEST_F(HookCode, RefusesWhatCannotBeHooked) {
  auto made = load("hooked/Made");
  auto constructor = MethodCode::decode(*made, *made->findMethod("<init>", "(ILjava/lang/String;)V"));
  const auto cancel = insertEntryHook(*constructor.code, *made, 1, true);
  EXPECT_NE(cancel.reason().find("constructor cannot be cancelled"), std::string::npos) << cancel.reason();
  // Constructor calls are never redirected, even when asked by name.
  EXPECT_TRUE(matchingCalls(*constructor.code, *made, "hooked/Box", "<init>", "(Ljava/lang/String;)V").empty());
  const auto notACall = redirectCall(*constructor.code, *made, 0, 1);
  EXPECT_NE(notACall.reason().find("is no call"), std::string::npos) << notACall.reason();

  // An instance method that overwrites its receiver's slot.
  auto shapes = load("hooked/Shapes");
  const auto half = *shapes->findMethod("half", "(F)F");
  auto overwrite = MethodCode::decode(*shapes, half);
  ASSERT_TRUE(overwrite.code->insertAtEntry(
      classfile::CodeSequence().local(classfile::opcode::kAload, 0).local(classfile::opcode::kAstore, 0)));
  ASSERT_TRUE(overwrite.code->commit(*shapes));
  auto overwritten = MethodCode::decode(*shapes, half);
  const auto exit = insertExitHook(*overwritten.code, *shapes, 1);
  EXPECT_NE(exit.reason().find("stores into local 0"), std::string::npos) << exit.reason();
}

}  // namespace
}  // namespace mg::transform
