/*
 * Turns a read failure into text, adding the byte offset when it is a `ClassFileError`.
 */
#include "Commands.hpp"

#include <marrowgate/classfile/Error.hpp>

namespace mg::classfile::tool {

std::string describeReadError(const std::exception& e) {
  if (const auto* error = dynamic_cast<const ClassFileError*>(&e)) {
    return "byte " + std::to_string(error->offset()) + ": " + error->problem();
  }
  return e.what();
}

}  // namespace mg::classfile::tool
