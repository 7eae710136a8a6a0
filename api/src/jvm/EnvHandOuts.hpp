#pragma once
// How many times mg::jvm::vm() or env() handed out the JavaVM or an
// environment, on any thread: a hook's runner compares the count before and
// after the hook, to tell whether the hook may have called JNI (and left a
// Java exception pending).
#include <atomic>
#include <cstdint>

namespace mg::jvm::detail {

inline constinit std::atomic<std::uint32_t> g_envHandOuts{0};

inline std::uint32_t envHandOuts() noexcept { return g_envHandOuts.load(std::memory_order_relaxed); }

}  // namespace mg::jvm::detail
