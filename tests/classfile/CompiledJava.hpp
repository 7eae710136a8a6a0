#pragma once
// Small Java sources compiled in a folder of the test's own, their classes
// edited through the toolkit, then run with verification on by every JDK
// found: the edited bytes must load and behave as intended on each.

#include <marrowgate/classfile/ClassFile.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/JdkDiscovery.hpp"

namespace mg::classfile {

class CompiledJava : public ::testing::Test {
 protected:
  // Compiles every source of MG_CLASSFILE_JAVA_SOURCES/`folder` with `javac`
  // for `release` into the test's folder; fails the test unless `expected`
  // (a class's internal name) was made.
  void compile(const std::string& folder, const std::string& expected, const std::filesystem::path& javac = MG_JAVAC,
               int release = 17);
  // Reads a compiled class, lets `change` edit it and writes it back.
  void edit(const std::string& name, const std::function<void(ClassFile&)>& change);
  // Runs `mainClass` (a binary name) on `jdk` with -Xverify:all; stdout and stderr.
  std::string run(const test::Jdk& jdk, const std::string& mainClass, const std::string& arguments = {}) const;
  // On every JDK found, `mainClass` must print `expected`.
  void expectOutput(const std::string& mainClass, const std::string& expected, const std::string& arguments = {});

  std::filesystem::path work_;
};

// A shell command's output (stdout and stderr), with its exit status when
// that is not 0.
std::string runCommand(const std::string& command);

}  // namespace mg::classfile
