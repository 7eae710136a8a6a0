#include <marrowgate/classfile/Error.hpp>

namespace mg::classfile {
namespace {
std::string describe(const std::string& className, std::size_t offset, const std::string& problem) {
    std::string text = className.empty() ? std::string("class file") : className;
    text += ": byte ";
    text += std::to_string(offset);
    text += ": ";
    text += problem;
    return text;
}
} // namespace

ClassFileError::ClassFileError(std::string className, std::size_t offset, std::string problem)
    : std::runtime_error(describe(className, offset, problem)),
      className_(std::move(className)),
      offset_(offset),
      problem_(std::move(problem)) {}

} // namespace mg::classfile
