#pragma once
// What went wrong with a class file: which class (when its name was read),
// at which byte, and what was found there.

#include <cstddef>
#include <stdexcept>
#include <string>

namespace mg::classfile {

class ClassFileError : public std::runtime_error {
 public:
  ClassFileError(std::string className, std::size_t offset, std::string problem);

  // Internal name (a/b/C), or empty when the error came before this_class.
  const std::string& className() const noexcept { return className_; }
  std::size_t offset() const noexcept { return offset_; }
  const std::string& problem() const noexcept { return problem_; }

 private:
  std::string className_;
  std::size_t offset_;
  std::string problem_;
};

}  // namespace mg::classfile
