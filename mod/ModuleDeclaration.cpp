#include "mod/ModuleDeclaration.hpp"

#include <fstream>
#include <string_view>
#include <system_error>

#include "marrowgate/format.hpp"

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

ModuleDeclaration readModuleDeclaration(const std::filesystem::path& file) {
  std::error_code ec;
  // Never opened when it is not a regular file: opening a FIFO would wait.
  if (!std::filesystem::is_regular_file(file, ec)) return {};
  const std::uintmax_t size = std::filesystem::file_size(file, ec);
  if (ec) return {};
  std::ifstream in(file, std::ios::binary);
  if (!in) return {};
  const ByteSource bytes{size, [&in](std::uint64_t offset, void* out, std::size_t count) {
                           in.clear();
                           in.seekg(static_cast<std::streamoff>(offset));
                           in.read(static_cast<char*>(out), static_cast<std::streamsize>(count));
                           return static_cast<std::size_t>(in.gcount()) == count;
                         }};
  return readModuleDeclaration(bytes);
}

}  // namespace mg::mod
