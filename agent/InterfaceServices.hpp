#pragma once
// The services table's functions for interfaces between mods.
#include <cstdint>

#include "marrowgate/Services.hpp"

namespace mg::Agent {

std::int32_t publishInterface(const char* name, std::uint32_t version, const void* table, ServiceError* error);
std::int32_t findInterface(const char* name, std::uint32_t minVersion, const void** table, std::uint32_t* version,
                           ServiceError* error);

}  // namespace mg::Agent
