/*
 * Linux implementation using the membarrier system call. Where that call is absent, no barrier is
 * offered and running it does nothing.
 */
#include "platform/ThreadsBarrier.hpp"

#include <sys/syscall.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/membarrier.h>
#endif

namespace mg::platform {

#if defined(__linux__) && defined(SYS_membarrier)

bool prepareThreadsBarrier() noexcept {
  // QUERY returns a bitmask of the supported commands. A private expedited barrier must be
  // registered before it can be run.
  const long offered = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  if (offered < 0 || (offered & MEMBARRIER_CMD_PRIVATE_EXPEDITED) == 0) return false;
  return syscall(SYS_membarrier, MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED, 0, 0) == 0;
}

// The result is ignored; the call relies on the registration that prepareThreadsBarrier made.
void runThreadsBarrier() noexcept { syscall(SYS_membarrier, MEMBARRIER_CMD_PRIVATE_EXPEDITED, 0, 0); }

#else

bool prepareThreadsBarrier() noexcept { return false; }
void runThreadsBarrier() noexcept {}

#endif

}  // namespace mg::platform
