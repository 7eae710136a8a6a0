#pragma once
// Every allocation made through operator new in the test process, the agent
// library's included (it resolves operator new to the test's definition).

namespace mg::test {

struct Allocated {
  long count = 0;
  long bytes = 0;
};

Allocated allocatedSoFar() noexcept;

}  // namespace mg::test
