/*
 * Implements the CompiledJava fixture and the shell helper it uses. compile runs javac into a
 * folder named after the current test and sets work_. edit and run both rely on work_, so compile
 * must come first. edit rewrites one class in that folder through ClassFile read, change and
 * write. run starts a main class on one JDK, and expectOutput repeats it on every installed JDK.
 */
#include "CompiledJava.hpp"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/ForEachJdk.hpp"

namespace mg::classfile {
namespace fs = std::filesystem;

std::string runCommand(const std::string& command) {
  std::string output;
  // Appending 2>&1 sends stderr into the same pipe, so compiler and JVM errors end up in the
  // returned text.
  FILE* pipe = popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) return "popen failed";
  char buffer[4096];
  while (const auto n = std::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
  // pclose returns the raw wait status rather than the exit code, so an exit code of 1 usually
  // appears as 256.
  const int status = pclose(pipe);
  if (status != 0) output += "\n(exit status " + std::to_string(status) + ")";
  return output;
}

void CompiledJava::compile(const std::string& folder, const std::string& expected, const fs::path& javac, int release) {
  // A folder per test: CTest runs the tests as separate processes, side by side.
  work_ = fs::path(MG_CLASSFILE_TEST_WORK) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // Clearing the folder first keeps classes from an earlier run from passing the existence check
  // below.
  fs::remove_all(work_);
  fs::create_directories(work_);
  std::string command = javac.string() + " --release " + std::to_string(release) + " -d " + work_.string();
  for (const auto& entry : fs::directory_iterator(fs::path(MG_CLASSFILE_JAVA_SOURCES) / folder)) {
    command += " " + entry.path().string();
  }
  const auto output = runCommand(command);
  // ASSERT_TRUE returns only from compile. The calling test carries on unless it checks for a
  // fatal failure itself.
  ASSERT_TRUE(fs::exists(work_ / (expected + ".class"))) << output;
}

void CompiledJava::edit(const std::string& name, const std::function<void(ClassFile&)>& change) {
  const fs::path path = work_ / (name + ".class");
  std::vector<std::uint8_t> bytes;
  {
    std::ifstream in(path, std::ios::binary);
    // The folder is opened in binary mode so no byte is translated on the way in; the same holds
    // for the write below.
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  auto cls = ClassFile::read(std::move(bytes));
  change(cls);
  const auto written = cls.write();
  // trunc discards the old contents, so a class that became shorter leaves no stale bytes behind.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(written.data()), static_cast<std::streamsize>(written.size()));
}

std::string CompiledJava::run(const test::Jdk& jdk, const std::string& mainClass, const std::string& arguments) const {
  // JDK 13 and later warn that -Xverify is deprecated; the warning is no output.
  return runCommand(jdk.java.string() + " -Xverify:all -XX:-UsePerfData -cp " + work_.string() + " " + mainClass +
                    (arguments.empty() ? "" : " " + arguments) + " 2>&1 | grep -v 'Options -Xverify'");
}

void CompiledJava::expectOutput(const std::string& mainClass, const std::string& expected,
                                const std::string& arguments) {
  // Each JDK is compared on its own, and each mismatch is reported as a separate failure.
  test::forEachInstalledJdk([&](const test::Jdk& jdk) { EXPECT_EQ(run(jdk, mainClass, arguments), expected); });
}

}  // namespace mg::classfile
