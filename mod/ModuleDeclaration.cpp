#include "mod/ModuleDeclaration.hpp"

#include <cstring>
#include <optional>
#include <string_view>

#include "marrowgate/format.hpp"
#include "platform/ReadOnlyFile.hpp"

namespace mg::mod {

ModuleDeclaration readModuleDeclaration(const ByteSource& file) {
  const FileSection section = findFileSection(file, kDeclarationSection);
  if (!section.found) return {};
  if (!section.error.empty()) {
    return {ModuleDeclaration::State::Invalid, std::nullopt, "declaration " + section.error};
  }
  std::string bytes(static_cast<std::size_t>(section.size), '\0');
  if (!bytes.empty() && !file.read(section.offset, bytes.data(), bytes.size())) {
    return {ModuleDeclaration::State::Invalid, std::nullopt,
            mg::format("declaration at offset {}: cannot be read", section.offset)};
  }
  DeclarationParse parsed = parseDeclaration(bytes);
  if (!parsed.declaration) {
    return {ModuleDeclaration::State::Invalid, std::nullopt,
            mg::format("declaration at offset {}: {}", section.offset + parsed.errorOffset, parsed.error)};
  }
  return {ModuleDeclaration::State::Declared, std::move(parsed.declaration), {}};
}

namespace {

// The two ends of a module file, read once each: the ELF and PE headers and
// the PE section table lie at the start, the ELF section headers and their
// names at the end. With them, finding the section costs no further read.
constexpr std::uint64_t kHeadBytes = 4096;
constexpr std::uint64_t kTailBytes = 8192;

class FileEnds {
 public:
  explicit FileEnds(const platform::ReadOnlyFile& file) : file_(file) {}

  bool read(std::uint64_t offset, void* out, std::size_t count) {
    const std::uint64_t size = file_.size();
    if (offset > size || count > size - offset) return false;
    const std::uint64_t headSize = size < kHeadBytes ? size : kHeadBytes;
    if (offset + count <= headSize) return copy(head_, headLoaded_, 0, headSize, offset, out, count);
    const std::uint64_t tailStart = size < kTailBytes ? 0 : size - kTailBytes;
    if (offset >= tailStart) return copy(tail_, tailLoaded_, tailStart, size - tailStart, offset, out, count);
    return file_.readAt(offset, out, count);
  }

 private:
  // Copies from a window of the file, reading the window first if need be.
  bool copy(char* window, bool& loaded, std::uint64_t start, std::uint64_t length, std::uint64_t offset, void* out,
            std::size_t count) {
    if (!loaded) {
      if (!file_.readAt(start, window, static_cast<std::size_t>(length))) return false;
      loaded = true;
    }
    std::memcpy(out, window + (offset - start), count);
    return true;
  }

  const platform::ReadOnlyFile& file_;
  char head_[kHeadBytes];
  char tail_[kTailBytes];
  bool headLoaded_ = false, tailLoaded_ = false;
};

}  // namespace

ModuleDeclaration readModuleDeclaration(const std::filesystem::path& file) {
  // Not a regular file (a FIFO, a folder) or unreadable: undeclared.
  const std::optional<platform::ReadOnlyFile> opened = platform::ReadOnlyFile::open(file);
  if (!opened) return {};
  FileEnds ends(*opened);
  const ByteSource bytes{opened->size(), [&ends](std::uint64_t offset, void* out, std::size_t count) {
                           return ends.read(offset, out, count);
                         }};
  return readModuleDeclaration(bytes);
}

}  // namespace mg::mod
