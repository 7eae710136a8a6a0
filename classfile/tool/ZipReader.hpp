#pragma once
// Reads the entries of a jar (zip): stored and deflated, found through the
// central directory. Enough for class files; no zip64, no encryption.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mg::classfile::tool {

// Calls `onEntry(name, bytes)` for each entry whose name passes `wanted`.
// Throws std::runtime_error naming the jar and what is wrong with it.
void readZip(const std::filesystem::path& jar, const std::function<bool(const std::string&)>& wanted,
             const std::function<void(const std::string&, std::vector<std::uint8_t>&&)>& onEntry);

}  // namespace mg::classfile::tool
