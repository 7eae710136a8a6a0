#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marrowgate/mod/Base.hpp"
#include "marrowgate/mod/Context.hpp"
#include "marrowgate/mod/ModRegRecord.hpp"

namespace mg::mod {

// The process-wide list of mods that opened modules registered. Entries are
// only appended, so an index stays valid for the life of the process.
class Registry {
 public:
  struct Entry {
    std::string id = "<unknown>";
    std::string name = "<unnamed>";
    std::string version = "0.0.0";
    std::function<std::unique_ptr<Base>(const Context&)> factory;
  };

  Registry() = delete;

  static const std::vector<Entry>& all();
  static std::vector<Entry>& mutableAll();

  // Appends one entry per valid record in the module's own "mgmods" section,
  // in record order, and returns how many it appended.
  static std::uint64_t addFromModule(void* handle);

 private:
  static std::vector<Entry>& storage_();
};

}  // namespace mg::mod
