#include "mod/ModuleOpenError.hpp"

#include <utility>

namespace mg::mod {

ModuleOpenError::ModuleOpenError(std::string path, std::string reason)
    : std::runtime_error("dlopen failed: "),
      detail_(std::make_shared<const Detail>(Detail{std::move(path), std::move(reason)})) {}

const std::string& ModuleOpenError::path() const noexcept { return detail_->path; }

const std::string& ModuleOpenError::reason() const noexcept { return detail_->reason; }

}  // namespace mg::mod
