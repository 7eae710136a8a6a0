#include "logging/LineSink.hpp"

#include <atomic>

namespace mg::logging {

namespace {

// File-static rather than a class member, which the library would export.
constinit std::atomic<bool> g_writingAlone{false};

}  // namespace

void LineSink::writeAloneFromNowOn() noexcept { g_writingAlone.store(true, std::memory_order_release); }

bool LineSink::writingAlone() noexcept { return g_writingAlone.load(std::memory_order_acquire); }

}  // namespace mg::logging
