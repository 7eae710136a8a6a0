#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <system_error>
#include <utility>

#include "marrowgate/format.hpp"
#include "mod/ElfMapCheck.hpp"
#include "mod/LoadLibrary.hpp"

namespace mg::mod {

namespace {
// Refusals decided here, before the loader is asked; dlerror() cannot hold them.
thread_local std::string t_refusal;

// Why the file at `path` must not reach the loader, empty when it may. The
// loader's open() of a FIFO blocks for good while it holds its lock, and its
// mapping of a file cut short faults the process; both are refused here.
std::string whyNotLoadable(const std::string& path) {
  // Non-blocking, so that opening a FIFO here does not wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return mg::format("{}: cannot open: {}", path, std::generic_category().message(errno));
  struct stat status {};
  std::string refusal;
  if (fstat(fd, &status) != 0) {
    refusal = mg::format("{}: cannot read its status: {}", path, std::generic_category().message(errno));
  } else if (!S_ISREG(status.st_mode)) {
    refusal = "not a regular file";
  } else if (std::string part = elfTruncation(fd, static_cast<std::uint64_t>(status.st_size)); !part.empty()) {
    refusal = "truncated (" + part + ")";
  }
  close(fd);
  return refusal;
}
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
  // A name without a slash would send dlopen searching the library path for
  // some other file than the one checked here.
  const std::string file = path.find('/') == std::string::npos ? "./" + path : path;
  t_refusal = whyNotLoadable(file);
  if (!t_refusal.empty()) return nullptr;
  // Opened by its path, not through /proc/self/fd of the file just checked:
  // that would close the short gap between check and open, but the loader
  // then takes /proc/self/fd as the module's $ORIGIN (breaking a run path
  // that finds the module's own libraries beside it) and names
  // /proc/self/fd/N instead of the file in its messages. A module swapped for
  // a broken one within that gap is not a mistake a player makes.
  return dlopen(file.c_str(), global ? RTLD_NOW | RTLD_GLOBAL : RTLD_NOW);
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
