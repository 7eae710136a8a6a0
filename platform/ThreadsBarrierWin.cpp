/*
 * Uses FlushProcessWriteBuffers, which needs no setup, so preparation reports true.
 */
#include "platform/ThreadsBarrier.hpp"

#include <windows.h>

namespace mg::platform {

bool prepareThreadsBarrier() noexcept { return true; }

void runThreadsBarrier() noexcept { FlushProcessWriteBuffers(); }

}  // namespace mg::platform
