#pragma once
#include <filesystem>
#include <optional>
#include <string>

#include "mod/Declaration.hpp"
#include "mod/ModuleFileSection.hpp"

namespace mg::mod {

// The section a module's declaration lies in (8 characters at most, for PE).
inline constexpr const char* kDeclarationSection = "mgdecl";

// A module's declaration as read from its file, before anything opens it.
struct ModuleDeclaration {
  enum class State { Undeclared, Declared, Invalid };
  State state = State::Undeclared;
  std::optional<Declaration> declaration;
  // Invalid: what was wrong, with the offset in the file where it was found.
  std::string error;
};

ModuleDeclaration readModuleDeclaration(const ByteSource& file);
// A file that is not a regular file, or cannot be read, is undeclared: the
// loader's own checks name what is wrong with it.
ModuleDeclaration readModuleDeclaration(const std::filesystem::path& file);

}  // namespace mg::mod
