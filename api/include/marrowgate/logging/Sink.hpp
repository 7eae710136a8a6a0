#pragma once
#include "marrowgate/logging/Message.hpp"

namespace mg::logging {

// Writes messages somewhere. Called from the log worker's thread only.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual void write(const Message& m) = 0;
};

}  // namespace mg::logging
