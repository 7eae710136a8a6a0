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

#if defined(_WIN32)
// Paths are WTF-8 on Windows: UTF-8 that may also encode lone surrogates, so
// that every file name the system can hold has a narrow form.

// UTF-16 units that `text` converts to, its terminating 0 included; -1 (all
// bits set) when the text is not well-formed WTF-8.
unsigned long long wtf8_length_as_utf16(const char* text);

// Converts text that wtf8_length_as_utf16 accepted, terminator included, into
// `out`, which the caller has made large enough (`capacity` units). Does no
// checking of its own.
void wtf8_to_utf16(const char* text, wchar_t* out, unsigned long long capacity);
#endif

}  // namespace mg::mod
