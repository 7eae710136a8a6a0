#pragma once

namespace mg::logging {

// Registers the library's logger provider with the process-wide manager.
// Calling it again changes nothing.
void init_marrowgate_logger();

class LoggerProvider;
// The library's own provider, created on first use and never destroyed.
LoggerProvider& coreProvider();

}  // namespace mg::logging
