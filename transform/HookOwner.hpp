#pragma once
#include <string>

namespace mg::transform {

// File name of the module that holds `address` (the mod that asked for a
// hook); empty when unknown.
std::string moduleFileOf(const void* address);

}  // namespace mg::transform
