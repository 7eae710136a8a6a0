#include "platform/ThreadEnd.hpp"

#include <pthread.h>
#include <windows.h>

namespace mg::platform {

bool threadHasEnded(std::thread& thread) noexcept {
  if (!thread.joinable()) return false;
  auto handle = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
  return handle != nullptr && WaitForSingleObject(handle, 0) == WAIT_OBJECT_0;
}

}  // namespace mg::platform
