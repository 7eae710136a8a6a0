#pragma once
#include <filesystem>
#include <string>

namespace mg::test {

// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes away.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Whole content of a file as a string; empty when it cannot be read.
std::string readFile(const std::filesystem::path& p);

// Writes (replaces) a file with the given content.
void writeFile(const std::filesystem::path& p, const std::string& content);

}  // namespace mg::test
