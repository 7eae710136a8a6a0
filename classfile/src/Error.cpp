#include <marrowgate/classfile/Error.hpp>

namespace mg::classfile {
namespace {
// Names in a hostile class may hold any byte: escape control bytes so the
// message stays one readable line (and a NUL cannot cut it short).
std::string printable(const std::string& text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x";
      out += kHex[byte >> 4];
      out += kHex[byte & 0xF];
    } else {
      out += c;
    }
  }
  return out;
}

std::string describe(const std::string& className, std::size_t offset, const std::string& problem) {
  std::string text = className.empty() ? std::string("class file") : className;
  text += ": byte ";
  text += std::to_string(offset);
  text += ": ";
  text += problem;
  return printable(text);
}
}  // namespace

ClassFileError::ClassFileError(std::string className, std::size_t offset, std::string problem)
    : std::runtime_error(describe(className, offset, problem)),
      className_(std::move(className)),
      offset_(offset),
      problem_(std::move(problem)) {}

}  // namespace mg::classfile
