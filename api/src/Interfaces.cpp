/*
 * Lets mods publish named interface tables and find each other's through the loader's services
 * table. Both calls first go through interfaceServices, which refuses a table from a loader too
 * old for interfaces. Each then copies the name into a std::string and calls the loader's function
 * pointer. A result other than kServiceOk becomes a failure carrying the loader's error text.
 */
#include "marrowgate/Interfaces.hpp"

#include <string>

#include "ServicesCheck.hpp"
#include "marrowgate/Services.hpp"
#include "marrowgate/format.hpp"

namespace mg::detail {
namespace {

// The table when its loader has interfaces; otherwise why not.
Result<const Services*> interfaceServices() {
  const Services* table = findServices();
  if (table == nullptr) return Result<const Services*>::fail(missingServicesReason());
  // A table whose version admits interfaces is still refused if either function pointer is null,
  // so neither call dereferences a null pointer.
  if (!holdsInterfaces(*table) || table->publishInterface == nullptr || table->findInterface == nullptr) {
    return Result<const Services*>::fail(
        mg::format("the game's Marrowgate is too old for interfaces between mods: its services table is version {}, "
                   "interfaces came with version 3",
                   table->version));
  }
  return Result<const Services*>::ok(table);
}

}  // namespace

Status publishInterfaceTable(std::string_view name, std::uint32_t version, const void* table) {
  auto services = interfaceServices();
  if (!services) return Status::fail(services.error());
  const std::string owned(name);  // the loader reads a C string
  ServiceError error{};
  if ((*services)->publishInterface(owned.c_str(), version, table, &error) != kServiceOk) {
    return Status::fail(error.text);
  }
  return Status::ok();
}

Result<const void*> findInterfaceTable(std::string_view name, std::uint32_t minVersion) {
  auto services = interfaceServices();
  if (!services) return Result<const void*>::fail(services.error());
  // As in publishInterfaceTable, a copy gives the name a terminating NUL, which a string_view need
  // not have.
  const std::string owned(name);
  const void* found = nullptr;
  std::uint32_t version = 0;
  ServiceError error{};
  // The loader reports the minVersion check; its failure text comes back in error.
  if ((*services)->findInterface(owned.c_str(), minVersion, &found, &version, &error) != kServiceOk) {
    return Result<const void*>::fail(error.text);
  }
  return Result<const void*>::ok(found);
}

}  // namespace mg::detail
