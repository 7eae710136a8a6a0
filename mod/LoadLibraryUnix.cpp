#include <dlfcn.h>

#include <string>
#include <utility>

#include "mod/LoadLibrary.hpp"

namespace mg::mod {

namespace {
// Refusals decided here, before the loader is asked; dlerror() cannot hold them.
thread_local std::string t_refusal;
}  // namespace

void* LoadModLibrary(const std::string& path, bool global) {
  t_refusal.clear();
  dlerror();
  // dlopen("") hands back the main program and a NUL would silently cut the
  // path short: neither names a module.
  if (path.empty()) {
    t_refusal = "empty module path";
    return nullptr;
  }
  if (path.find('\0') != std::string::npos) {
    t_refusal = "module path contains a NUL byte";
    return nullptr;
  }
  return dlopen(path.c_str(), global ? RTLD_NOW | RTLD_GLOBAL : RTLD_NOW);
}

void* LoadModSymbol(void* handle, const std::string& name) {
  t_refusal.clear();
  dlerror();
  // A null handle is RTLD_DEFAULT to dlsym: it would search the whole process.
  if (handle == nullptr) {
    t_refusal = "no module handle";
    return nullptr;
  }
  return dlsym(handle, name.c_str());
}

bool CloseModLibrary(void* handle) {
  t_refusal.clear();
  if (handle == nullptr) {
    t_refusal = "no module handle";
    return false;
  }
  return dlclose(handle) == 0;
}

std::string LastModLibraryError() {
  if (const char* text = dlerror()) return text;
  return std::exchange(t_refusal, {});
}

}  // namespace mg::mod
