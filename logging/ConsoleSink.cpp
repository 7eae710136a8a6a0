#include "logging/ConsoleSink.hpp"

#include <iostream>

#include "logging/AsyncWorker.hpp"

namespace mg::logging {

void ConsoleSink::writeLine(const Message&, std::string_view line) {
  // At a Windows exit the log thread may have vanished holding this mutex;
  // the exiting thread is the only writer left then.
  std::unique_lock lock(mutex_, std::defer_lock);
  if (!AsyncWorker::aloneAtExit()) lock.lock();
  std::cout.write(line.data(), static_cast<std::streamsize>(line.size()));
  std::cout.flush();
}

}  // namespace mg::logging
