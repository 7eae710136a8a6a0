#include "bench/Allocations.hpp"

#include <cstdlib>
#include <new>

namespace {
// Per thread, so that counting adds no shared cache line to the threads it measures.
thread_local long t_allocations = 0;
}  // namespace

// Counts, then allocates as the library's own operator new would. The
// library's operator delete releases with free(), so it pairs with this.
void* operator new(std::size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

void* operator new[](std::size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

namespace mg::bench {

long allocationsOnThisThread() noexcept { return t_allocations; }

}  // namespace mg::bench
