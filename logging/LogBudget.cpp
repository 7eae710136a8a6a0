/*
 * Hands out the process's single log budget, allocated once and never freed.
 */
#include "logging/LogBudget.hpp"

namespace mg::logging {

LogBudget& LogBudget::processWide() noexcept {
  static LogBudget* const budget = new LogBudget();
  return *budget;
}

}  // namespace mg::logging
