#include <windows.h>

#include "ThreadDetach.hpp"

namespace mg::jvm::detail {
namespace {

void WINAPI detach(void* vm) {
  // Also called when the slot is freed; only a thread that was attached
  // holds a value.
  if (vm != nullptr) static_cast<JavaVM*>(vm)->DetachCurrentThread();
}

}  // namespace

bool detachWhenThreadEnds(JavaVM* vm) noexcept {
  static const DWORD slot = FlsAlloc(&detach);
  return slot != FLS_OUT_OF_INDEXES && FlsSetValue(slot, vm) != FALSE;
}

}  // namespace mg::jvm::detail
