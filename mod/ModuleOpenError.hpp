#pragma once
#include <memory>
#include <stdexcept>
#include <string>

namespace mg::mod {

// A module that the loader could not open. what() stays the fixed
// "dlopen failed: "; the module's path and the loader's reason travel along
// so that the caller can tell the user which file failed and why.
class ModuleOpenError : public std::runtime_error {
 public:
  ModuleOpenError(std::string path, std::string reason);

  const std::string& path() const noexcept;
  const std::string& reason() const noexcept;

 private:
  struct Detail {
    std::string path;
    std::string reason;
  };
  // Shared so that copying the exception cannot throw.
  std::shared_ptr<const Detail> detail_;
};

// The loader's reason, with an unresolved C++ symbol also shown demangled:
// "...: undefined symbol: _ZN3foo3barEv (foo::bar())". Other text is kept as is.
std::string withDemangledSymbol(const std::string& reason);

}  // namespace mg::mod
