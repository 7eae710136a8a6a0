#pragma once

namespace mg::bench {

// Allocations made through operator new on the calling thread so far.
long allocationsOnThisThread() noexcept;

}  // namespace mg::bench
