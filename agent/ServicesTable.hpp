#pragma once
#include <string>
#include <vector>

#include <jni.h>

namespace mg::Agent {

// Takes the API library's services table (null when the library has none:
// an API library older than the loader) and fills what is known before the
// init call: its version, size and functions, and the loader's version.
void bindServicesTable(void* table);

// Completes the table in the init call, before any mod module is opened.
void completeServicesTable(JavaVM* vm, std::vector<std::string> gameArguments);

}  // namespace mg::Agent
