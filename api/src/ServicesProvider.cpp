/*
 * Reaches the logging provider through the loader's services table, and turns its absence into an
 * exception that says whether the table itself or only logging is missing.
 */
#include <stdexcept>
#include <string>

#include "marrowgate/Services.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace mg::logging::detail {

Provider* providerFromServices() noexcept {
  const Services* table = mg::detail::findServices();
  return table != nullptr ? table->loggingProvider : nullptr;
}

// When the table is found, only the provider is missing, so the table's own reason does not apply.
void throwNoProvider() {
  const char* why = mg::detail::findServices() != nullptr ? "the loader has not set up logging yet"
                                                          : mg::detail::missingServicesReason();
  throw std::runtime_error(std::string("LoggerManager::provider: not initialized: ") + why);
}

}  // namespace mg::logging::detail
