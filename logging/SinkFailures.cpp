/*
 * Tracks which writers are in a reported stretch of failures and prints one-line notices to
 * standard error. failed and wrote add and remove writers; contain wraps a write, and
 * reportThrown_ passes the first exception of a stretch to report.
 */
#include "logging/SinkFailures.hpp"

#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>

namespace mg::logging {

bool SinkFailures::failed(const void* writer) noexcept {
  for (const void* w : failing_) {
    // Already in a reported stretch: stay quiet.
    if (w == writer) return false;
  }
  try {
    // If remembering fails, true is still returned, so this failure is reported.
    failing_.push_back(writer);
  } catch (...) {
    // Not remembered: this writer's next failure is reported again.
  }
  return true;
}

void SinkFailures::report(std::initializer_list<std::string_view> parts) noexcept {
  std::fputs("[Marrowgate] ", stderr);
  for (std::string_view part : parts) std::fwrite(part.data(), 1, part.size(), stderr);
  std::fputc('\n', stderr);
  std::fflush(stderr);
}

SinkFailures::Reason::Reason(int error) noexcept {
  try {
    const std::string text = std::generic_category().message(error);
    // The message is cut to the 128 bytes text_ holds.
    size_ = text.size() < sizeof text_ ? text.size() : sizeof text_;
    std::memcpy(text_, text.data(), size_);
  } catch (...) {
    // The fallback also fits text_; snprintf truncates it and a negative result leaves the text
    // empty.
    const int n = std::snprintf(text_, sizeof text_, "error %d", error);
    size_ = n > 0 ? static_cast<std::size_t>(n) : 0;
  }
}

void SinkFailures::reportThrown_(const void* writer, const char* what) noexcept {
  if (!failed(writer)) return;
  report({"log sink failed: ", what, " (further failures of this sink are not reported until it writes again)"});
}

}  // namespace mg::logging
