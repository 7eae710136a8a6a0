#pragma once
#include <thread>

namespace mg::platform {

// True when `thread` has already ended although nobody joined it. At process
// exit Windows ends every other thread before it unloads the DLLs, so a
// library's exit-time code may find its own threads gone; elsewhere threads
// live until they are joined or the process is gone, and this is false.
bool threadHasEnded(std::thread& thread) noexcept;

}  // namespace mg::platform
