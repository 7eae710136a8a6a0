/*
 * Builds the exception thrown when a module cannot be opened, whose path and reason sit together
 * in one shared immutable block. Also adds a demangled form of an unresolved C++ symbol to a
 * loader message.
 */
#include "mod/ModuleOpenError.hpp"

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string_view>
#include <utility>

#include <cxxabi.h>

namespace mg::mod {

ModuleOpenError::ModuleOpenError(std::string path, std::string reason)
    : std::runtime_error("dlopen failed: "),
      detail_(std::make_shared<const Detail>(Detail{std::move(path), std::move(reason)})) {}

const std::string& ModuleOpenError::path() const noexcept { return detail_->path; }

const std::string& ModuleOpenError::reason() const noexcept { return detail_->reason; }

std::string withDemangledSymbol(const std::string& reason) {
  static constexpr std::string_view kMarker = "undefined symbol: ";
  const std::size_t at = reason.find(kMarker);
  if (at == std::string::npos) return reason;
  const std::size_t from = at + kMarker.size();
  // glibc may follow the name with ", version X".
  const std::size_t to = std::min(reason.find_first_of(", \t\n", from), reason.size());
  const std::string symbol = reason.substr(from, to - from);
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> readable(abi::__cxa_demangle(symbol.c_str(), nullptr, nullptr, &status),
                                                       &std::free);
  // A plain C name does not demangle (nonzero status), so a message about one comes back
  // unchanged.
  if (status != 0 || readable == nullptr) return reason;
  std::string result = reason;
  // The insertion goes where the name ends, so "undefined symbol: _ZN3foo3barEv, version X" keeps
  // its version tail after the added " (foo::bar())".
  result.insert(to, std::string(" (") + readable.get() + ")");
  return result;
}

}  // namespace mg::mod
