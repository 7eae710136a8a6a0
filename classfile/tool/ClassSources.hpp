#pragma once
// Finds the classes a command was given: class files, jars and folders
// (searched recursively for both).

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace mg::classfile::tool {

struct SourceClass {
  std::string origin;  // file path, or jar!entry
  std::vector<std::uint8_t> bytes;
};

// Calls `onClass` for each class found and `onError` for each path or jar that
// cannot be read, and for each path that holds no class. Classes come in a stable order (sorted paths, jar order).
void forEachClass(const std::vector<std::string>& paths, const std::function<void(SourceClass&&)>& onClass,
                  const std::function<void(const std::string&)>& onError);

}  // namespace mg::classfile::tool
