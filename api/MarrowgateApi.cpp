// The API library carries no code. It exists to be opened with global symbol
// visibility before any mod module, which publishes the agent library (a
// link-time dependency) to every module opened later, and it holds the
// services table: zero until the loader fills it, so a mod can tell "no
// loader yet" from a filled table.
#include "marrowgate/Services.hpp"

#if defined(_WIN32)
#define MG_SERVICES_EXPORT __declspec(dllexport)
#else
#define MG_SERVICES_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MG_SERVICES_EXPORT mg::Services mg_services;
mg::Services mg_services{};
