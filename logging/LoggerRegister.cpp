#include "logging/LoggerRegister.hpp"

#include "logging/LoggerProvider.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

namespace mg::logging {

namespace {
LoggerProvider g_coreProvider;
}  // namespace

void init_marrowgate_logger() { LoggerManager::instance().setProvider(&g_coreProvider); }

}  // namespace mg::logging
