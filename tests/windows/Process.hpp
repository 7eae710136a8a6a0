#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace mg::test {

struct ProcessResult {
  bool exited = false;  // false: still running after the bound, then killed
  unsigned long exitCode = 0;
  std::string output;  // standard output and standard error, as written
};

// Runs a program with wide (UTF-16) arguments, its output going to a file.
// A program that has not ended after two minutes is killed: a hang fails the
// test instead of stalling the suite.
ProcessResult runProcess(const std::filesystem::path& program, const std::vector<std::wstring>& args,
                         const std::filesystem::path& outputFile);

}  // namespace mg::test
