#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "logging/LogBudget.hpp"

namespace mg::Agent {

// Sets the bytes the log files may take in one run, e.g.
// MARROWGATE_LOG_BUDGET=4G. Unset: 1 GiB.
inline constexpr const char* kLogBudgetVariable = logging::LogBudget::kVariable;

struct LogBudgetSetting {
  std::optional<std::uint64_t> bytes;  // empty: keep the default
  std::string complaint;               // why a value was ignored, for stderr
};

// Reads a count of bytes, optionally followed by K, M or G (powers of 1024,
// either case); 0 writes nothing but the budget's notices to the files. A
// missing or empty value is no setting; anything else is ignored with a
// complaint that names the variable, the value and the accepted form.
LogBudgetSetting parseLogBudgetSetting(const char* value);

// Parses `value` and sets the process's budget from it, or writes the
// complaint to standard error.
void applyLogBudgetSetting(const char* value);

}  // namespace mg::Agent
