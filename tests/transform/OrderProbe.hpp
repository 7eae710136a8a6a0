#pragma once
// What the test hands the class hooks of its two small modules: each records
// its module's tag when it runs, so the test sees the order across modules.
namespace mg::test {

struct OrderProbe {
  void (*record)(const char* tag);
};

}  // namespace mg::test
