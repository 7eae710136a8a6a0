#pragma once
// Inputs for the marrowgate-classfile command's tests: a small class under
// any name, a jar built in memory, and a way to run the command.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile::test {

// A version 61 class extending java/lang/Object with one int field; `name`
// and `fieldName` go into the constant pool as they are.
std::vector<std::uint8_t> classNamed(std::string_view name, std::string_view fieldName = "count");

struct JarEntry {
  std::string name;
  std::vector<std::uint8_t> bytes;
  bool deflate = false;
  // The size the zip's directory declares; the real one when zero.
  std::uint32_t declaredSize = 0;
};
std::vector<std::uint8_t> jarOf(const std::vector<JarEntry>& entries);

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);

struct CommandRun {
  int status = -1;
  std::string output;  // standard output and standard error
};
// Runs marrowgate-classfile with `args`, each passed as one argument.
CommandRun runCommand(const std::vector<std::string>& args);

}  // namespace mg::classfile::test
