// A DLL with its own copy of the logging code, as the agent DLL has. Its one
// export logs a burst to a file and returns without waiting for the writes.
#include <exception>
#include <filesystem>
#include <string>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/LoggerManager.hpp"
#include "platform/PathText.hpp"

extern "C" __declspec(dllexport) int mgWinLogBurst(const wchar_t* base, int count) {
  try {
    mg::logging::init_marrowgate_logger();
    auto logger = mg::logging::LoggerManager::instance().provider().createFile(
        "burst", mg::textFromPath(std::filesystem::path(base)), 0, mg::logging::Level::Info);
    for (int i = 0; i < count; ++i) logger->log(mg::logging::Level::Info, "record {}", i);
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}
