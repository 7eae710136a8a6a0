#pragma once
// MG_API marks what the agent library shares with mod modules. On Linux the
// library's process-wide objects must stay visible even when a module is built
// with -fvisibility=hidden, so that the module binds to the agent's copy.
#if defined(_WIN32)
#define MG_API
#else
#define MG_API __attribute__((visibility("default")))
#endif
