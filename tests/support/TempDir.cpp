/*
 * Provides a scratch directory that lives as long as a TempDir object, plus whole-file read and
 * write helpers. On POSIX the directory comes from mkdtemp, and on Windows from random names. The
 * destructor first adds owner permissions to every entry and then removes the tree, ignoring
 * errors so that it never throws.
 */
#include "tests/support/TempDir.hpp"

#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include <stdlib.h>

namespace mg::test {

#if defined(_WIN32)
// No mkdtemp: try random names until one is new.
TempDir::TempDir() {
  std::random_device random;
  // create_directory returns false when the name exists, so the loop tries another name, up to 100
  // times.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const auto candidate = std::filesystem::temp_directory_path() / ("mgtest-" + std::to_string(random()));
    if (std::filesystem::create_directory(candidate)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no fresh temporary directory");
}
#else
TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "mgtest-XXXXXX").string();
  // mkdtemp rewrites the six X's in place, so tmpl must be a writable buffer, and it holds the
  // created name afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + tmpl);
  }
  path_ = tmpl;
}
#endif

TempDir::~TempDir() {
  std::error_code ec;
  // Restore write permission on anything a test made read-only, then remove.
  for (auto it = std::filesystem::recursive_directory_iterator(path_, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    // Adding owner_all lets remove_all delete entries under directories a test made read-only.
    std::filesystem::permissions(it->path(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
  }
  std::filesystem::remove_all(path_, ec);
}

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::filesystem::path& p, const std::string& content) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
}

}  // namespace mg::test
