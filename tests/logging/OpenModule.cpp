// Sets up a file logger named "opened", then opens a module (without having
// logged anything, so the log worker's first line comes from the module's
// static initialiser) and exits.
// Usage: mg_open_module <module> <log base path>
#include <cstdio>
#include <exception>

#include <dlfcn.h>

#include "logging/LoggerRegister.hpp"
#include "marrowgate/logging/LoggerManager.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fputs("usage: mg_open_module <module> <log base path>\n", stderr);
    return 2;
  }
  try {
    mg::logging::init_marrowgate_logger();
    mg::logging::LoggerManager::instance().provider().createFile("opened", argv[2], 0, mg::logging::Level::Info);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  if (dlopen(argv[1], RTLD_NOW) == nullptr) {
    std::fprintf(stderr, "%s\n", dlerror());
    return 1;
  }
  std::puts("opened");
  return 0;
}
