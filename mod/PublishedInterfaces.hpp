#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace mg::mod {

// The interfaces mods publish to each other: tables of C functions under a
// name and a version, held for the whole process (the modules that hold them
// stay open until it ends). The first publish of a name holds it.
class PublishedInterfaces {
 public:
  struct Lookup {
    const void* table = nullptr;  // null when not found
    std::uint32_t version = 0;
    std::string error;  // why not found
  };

  // Empty when published; otherwise why not. `holder` names the module whose
  // static storage holds the table, for the messages of later callers.
  std::string publish(std::string_view name, std::uint32_t version, const void* table, std::string holder);
  Lookup find(std::string_view name, std::uint32_t minVersion) const;

 private:
  struct Entry {
    const void* table;
    std::uint32_t version;
    std::string holder;
  };
  mutable std::mutex mutex_;
  std::map<std::string, Entry, std::less<>> entries_;
};

// Why `name` cannot name an interface; empty when it can: 1 to 128 lowercase
// letters, digits, '-', '_', '.' and '/'.
std::string interfaceNameProblem(std::string_view name);

// The process's interfaces, never destroyed: a mod may look one up until the end.
PublishedInterfaces& publishedInterfaces();

}  // namespace mg::mod
