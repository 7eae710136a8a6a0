#pragma once
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "marrowgate/mod/Base.hpp"
#include "marrowgate/mod/Context.hpp"
#include "marrowgate/mod/ModRegRecord.hpp"

namespace mg::sdktest {

// A mod module opened for inspection, the way the loader finds its records:
// through the "mgmods" bound symbols of its own handle.
class OpenedModule {
 public:
  // Throws std::runtime_error with the loader's message when the module
  // cannot be opened.
  explicit OpenedModule(const std::filesystem::path& path);
  ~OpenedModule();
  OpenedModule(const OpenedModule&) = delete;
  OpenedModule& operator=(const OpenedModule&) = delete;

  // The records between the module's own section bounds. Throws when a bound
  // is not visible to the symbol lookup or belongs to another module.
  std::span<const mod::ModRegRecord> records() const;

  // Creates one mod from every record and returns their names, sorted (the
  // order of records within one source file is not fixed). Throws on a record
  // with a bad magic or a null factory.
  std::vector<std::string> modNames(const mod::Context& context) const;

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
};

// Creates the mod of the module's single record.
std::unique_ptr<mod::Base> createOnlyMod(const OpenedModule& module, const mod::Context& context);

}  // namespace mg::sdktest
