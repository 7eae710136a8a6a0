#include "logging/CombinedSink.hpp"

#include <utility>

namespace mg::logging {

CombinedSink::CombinedSink(std::shared_ptr<Sink> console, std::shared_ptr<Sink> file)
    : console_(std::move(console)), file_(std::move(file)) {}

void CombinedSink::write(const Message& m) {
  console_->write(m);
  file_->write(m);
}

}  // namespace mg::logging
