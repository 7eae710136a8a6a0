#pragma once
#include <memory>

#include "marrowgate/logging/Sink.hpp"

namespace mg::logging {

// Forwards every message to the console sink, then to the file sink.
class CombinedSink : public Sink {
 public:
  CombinedSink(std::shared_ptr<Sink> console, std::shared_ptr<Sink> file);
  void write(const Message& m) override;

 private:
  std::shared_ptr<Sink> console_;
  std::shared_ptr<Sink> file_;
};

}  // namespace mg::logging
