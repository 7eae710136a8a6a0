#include "platform/ThreadEnd.hpp"

#include <pthread.h>
#include <windows.h>

namespace mg::platform {

namespace {

// True while the process is ending (ExitProcess), not when one DLL is freed.
bool processIsEnding() noexcept {
  using ShutdownInProgress = BOOLEAN(WINAPI*)();
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return false;
  const auto inProgress =
      reinterpret_cast<ShutdownInProgress>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlDllShutdownInProgress")));
  return inProgress != nullptr && inProgress() != 0;
}

// How long an exiting process waits for the end of a thread it is ending.
constexpr DWORD kEndingThreadWaitMs = 5000;

}  // namespace

bool threadHasEnded(std::thread& thread) noexcept {
  if (!thread.joinable()) return false;
  auto handle = static_cast<HANDLE>(pthread_gethandle(thread.native_handle()));
  if (handle == nullptr) return false;
  // An exiting process ends every other thread before it unloads the DLLs,
  // but the end of a thread may still be under way (Wine ends them one by
  // one, asynchronously): it is waited for, so the thread is surely gone
  // before anyone writes in its place.
  const DWORD wait = processIsEnding() ? kEndingThreadWaitMs : 0;
  return WaitForSingleObject(handle, wait) == WAIT_OBJECT_0;
}

}  // namespace mg::platform
