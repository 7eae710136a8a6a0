#pragma once
#include <string>

namespace mg::mod {

// The only place that talks to the operating system's library loader. Failure
// is a null handle, a null address or false; nothing here throws or logs.

// Opens a module with every symbol bound at once. `global` publishes its
// symbols to modules opened later (Linux only). Null on failure.
void* LoadModLibrary(const std::string& path, bool global);

// Address of `name` in an open module, null when it is missing or the handle
// is null.
void* LoadModSymbol(void* handle, const std::string& name);

// True when the operating system reports the module closed.
bool CloseModLibrary(void* handle);

// Why the most recent failed call of this layer on the calling thread failed,
// in the loader's own words ("...: cannot open shared object file: ..."); empty
// when there is nothing to report. Reading it consumes it, so call it once,
// right after the failure and before any other call into the loader.
std::string LastModLibraryError();

}  // namespace mg::mod
