/*
 * Gives mods publish and lookup of interface tables through the shared published-interfaces
 * registry. Each failure, including any exception, returns kServiceFailed, and its reason is
 * copied into the caller's error buffer when one is given.
 */
#include "agent/InterfaceServices.hpp"

#include <cstdio>
#include <exception>
#include <string>

#include "mod/PublishedInterfaces.hpp"
#include "platform/LogSafeFileName.hpp"
#include "transform/HookOwner.hpp"

namespace mg::Agent {
namespace {

std::int32_t refuse(ServiceError* error, const std::string& text) {
  // snprintf cuts the text to the buffer and always ends it with a terminating zero.
  if (error != nullptr) std::snprintf(error->text, sizeof error->text, "%s", text.c_str());
  return kServiceFailed;
}

}  // namespace

std::int32_t publishInterface(const char* name, std::uint32_t version, const void* table, ServiceError* error) {
  try {
    if (name == nullptr || table == nullptr) return refuse(error, "no interface name or no table");
    // The module that holds the table names it in later messages; a table
    // outside every module (on the heap, on a stack) would not outlive its mod.
    const std::string holder = transform::moduleFileOf(table);
    // An empty module name means the table lies in no module's static storage, so it is refused
    // before reaching the registry.
    if (holder.empty()) {
      return refuse(error, std::string("interface ") + name +
                               ": the table does not lie in a module's static storage (make it a static constant)");
    }
    const std::string problem =
        mod::publishedInterfaces().publish(name, version, table, platform::logSafeFileName(holder));
    return problem.empty() ? kServiceOk : refuse(error, problem);
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

std::int32_t findInterface(const char* name, std::uint32_t minVersion, const void** table, std::uint32_t* version,
                           ServiceError* error) {
  try {
    if (name == nullptr || table == nullptr || version == nullptr) return refuse(error, "no interface name");
    // The outputs are written before the check, so on a failed lookup *table is null.
    const mod::PublishedInterfaces::Lookup found = mod::publishedInterfaces().find(name, minVersion);
    *table = found.table;
    *version = found.version;
    return found.table != nullptr ? kServiceOk : refuse(error, found.error);
  } catch (const std::exception& e) {
    return refuse(error, e.what());
  }
}

}  // namespace mg::Agent
