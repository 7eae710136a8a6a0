#pragma once
#include <string_view>

namespace mg::mod {

// The interface every mod object implements. The order of the virtual
// functions is part of the binary interface between the loader and a mod.
class Base {
 public:
  virtual ~Base() = default;
  virtual void start() = 0;
  virtual void stop() = 0;
  virtual std::string_view name() = 0;
  virtual std::string_view version() = 0;
};

}  // namespace mg::mod
