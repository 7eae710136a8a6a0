#include "tests/transform/CountedAllocations.hpp"

#include <atomic>
#include <cstdlib>
#include <new>

// Both ends are replaced so that a sanitizer's own new and delete never see
// each other's blocks; kept out of line so the compiler does not pair an
// inlined free() with its own idea of operator new.
namespace {
std::atomic<long> gCount{0};
std::atomic<long> gBytes{0};
}  // namespace

[[gnu::noinline]] void* operator new(std::size_t size) {
  gCount.fetch_add(1, std::memory_order_relaxed);
  gBytes.fetch_add(static_cast<long>(size), std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
[[gnu::noinline]] void* operator new[](std::size_t size) { return operator new(size); }
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace mg::test {

Allocated allocatedSoFar() noexcept { return {gCount.load(), gBytes.load()}; }

}  // namespace mg::test
