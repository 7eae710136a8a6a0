#pragma once
// A memory barrier run on every thread of the process at once, for counters
// that many threads bump on a hot path and one thread reads rarely: the hot
// path then needs no fence of its own, only the compiler's, and the rare
// reader pays for both.

namespace mg::platform {

// Readies the barrier; once, before any thread relies on it. False when the
// system offers none (then every thread must fence for itself).
bool prepareThreadsBarrier() noexcept;

// After it returns, every store any thread made before it is visible to the
// caller, and every thread sees the caller's stores made before it. Only
// after prepareThreadsBarrier() returned true.
void runThreadsBarrier() noexcept;

}  // namespace mg::platform
