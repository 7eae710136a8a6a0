#pragma once
#include <atomic>
#include <cstdint>

namespace mg::logging {

// The bytes that log files may take in one run, shared by every file sink
// of the process, so a mod that floods the log cannot fill the disk. Past
// it, lines to the files are counted instead of written (see FileSink).
class LogBudget {
 public:
  static constexpr std::uint64_t kDefaultBytes = std::uint64_t{1} << 30;
  // The environment variable that sets it for a run (read by the agent),
  // named in the lines that say the budget is used up.
  static constexpr const char* kVariable = "MARROWGATE_LOG_BUDGET";

  explicit LogBudget(std::uint64_t bytes = kDefaultBytes) noexcept : limit_(bytes) {}
  LogBudget(const LogBudget&) = delete;
  LogBudget& operator=(const LogBudget&) = delete;

  // The budget of the process's log files. Never destroyed: file sinks may
  // write while the process exits.
  static LogBudget& processWide() noexcept;

  void setLimit(std::uint64_t bytes) noexcept { limit_.store(bytes, std::memory_order_relaxed); }
  std::uint64_t limit() const noexcept { return limit_.load(std::memory_order_relaxed); }
  // What is left of the budget.
  std::uint64_t left() const noexcept {
    const std::uint64_t limit = limit_.load(std::memory_order_relaxed);
    const std::uint64_t used = used_.load(std::memory_order_relaxed);
    return used < limit ? limit - used : 0;
  }
  // Counts `bytes` as written.
  void use(std::uint64_t bytes) noexcept { used_.fetch_add(bytes, std::memory_order_relaxed); }

 private:
  std::atomic<std::uint64_t> limit_;
  std::atomic<std::uint64_t> used_{0};
};

}  // namespace mg::logging
