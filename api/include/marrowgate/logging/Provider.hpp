#pragma once
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "marrowgate/logging/Level.hpp"
#include "marrowgate/logging/Logger.hpp"

namespace mg::logging {

// Creates loggers by name and finds them again. A name is created once; later
// create calls under the same name return the existing logger unchanged.
class Provider {
 public:
  virtual ~Provider() = default;
  virtual std::shared_ptr<Logger> createConsole(std::string name, Level level) = 0;
  virtual std::shared_ptr<Logger> createFile(std::string name, std::string path,
                                             std::size_t maxBytes, Level level) = 0;
  virtual std::shared_ptr<Logger> createCombined(std::string name, std::string path,
                                                 std::size_t maxBytes, Level level) = 0;
  virtual std::shared_ptr<Logger> get(std::string_view name) const = 0;
  virtual bool exists(std::string_view name) const = 0;
};

}  // namespace mg::logging
