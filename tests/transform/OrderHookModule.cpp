// A class hook in a module of its own, built twice under two file names: the
// hooks of several modules run in the order of their file names.
#include <cstdint>

#include "marrowgate/Services.hpp"
#include "tests/transform/OrderProbe.hpp"

#ifdef _WIN32
#define MG_ORDER_EXPORT __declspec(dllexport)
#else
#define MG_ORDER_EXPORT __attribute__((visibility("default")))
#endif

extern "C" MG_ORDER_EXPORT std::int32_t orderHook(void* user, const char*, const std::uint8_t*, std::size_t, void*,
                                                  mg::EmitBytesFn, mg::ServiceError*) {
  static_cast<mg::test::OrderProbe*>(user)->record(MG_ORDER_TAG);
  return mg::kHookUnchanged;
}

// Fails, so that its module's file name shows in the log.
extern "C" MG_ORDER_EXPORT std::int32_t failHook(void*, const char*, const std::uint8_t*, std::size_t, void*,
                                                 mg::EmitBytesFn, mg::ServiceError* error) {
  error->text[0] = '\0';
  return mg::kServiceFailed;
}
