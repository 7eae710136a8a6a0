#pragma once
// Writes edited classes as OUT/<internal name>.class, and nowhere else. The
// name comes from the class file, so it is outside input: a name that is not
// a valid internal name is refused, and the file is reached one folder at a
// time without following a symbolic link below OUT, so neither `../`, an
// absolute name nor a link planted inside OUT leads out of it.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile::tool {

// Why `name` (standard UTF-8) is not an internal class name such as a/b/C;
// empty when it is one. Refused: an empty name or segment (so a leading or
// trailing `/` and `//`), `.`, `;`, `[` and NUL anywhere.
std::string internalNameProblem(std::string_view name);

class ClassOutput {
 public:
  // `folder` is created when missing; the folder itself may be a link the
  // user chose, the folders below it may not.
  explicit ClassOutput(std::filesystem::path folder);

  // Writes `bytes` as <folder>/<className>.class, `className` being the
  // class's name as the constant pool holds it (modified UTF-8). Returns why
  // it was not written, empty on success.
  std::string write(std::string_view className, const std::vector<std::uint8_t>& bytes) const;

 private:
  std::filesystem::path folder_;
};

}  // namespace mg::classfile::tool
