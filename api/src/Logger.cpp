#include "marrowgate/logging/Logger.hpp"

#include <chrono>
#include <cstddef>
#include <optional>
#include <utility>

#include "marrowgate/LoaderVersion.hpp"

namespace mg::logging {

namespace {

// Room for the text of a usual log record on the caller's stack.
constexpr std::size_t kStackText = 512;

#if MG_FORMAT_USES_FMT
// The text's full size; only the first `kStackText` bytes are written.
std::size_t formatOnStack(char* out, std::string_view format, mg::format_args args) {
  return ::fmt::vformat_to_n(out, kStackText, ::fmt::string_view(format.data(), format.size()), args).size;
}
#else
// Writes up to kStackText characters and counts them all.
struct BoundedOut {
  using difference_type = std::ptrdiff_t;
  char* out;
  std::size_t* size;
  BoundedOut& operator*() { return *this; }
  BoundedOut& operator=(char c) {
    if (*size < kStackText) out[*size] = c;
    ++*size;
    return *this;
  }
  BoundedOut& operator++() { return *this; }
  BoundedOut operator++(int) { return *this; }
};
std::size_t formatOnStack(char* out, std::string_view format, mg::format_args args) {
  std::size_t size = 0;
  std::vformat_to(BoundedOut{out, &size}, format, args);
  return size;
}
#endif

// Loaders from 0.3.0 on have Logger::enqueueText; an older loader's loggers
// do not, so their records take the message path. Asked once, not per log
// call: where no loader answers (an old one, or none), asking means a symbol
// lookup, and the loader a module runs in does not change.
bool loaderTakesText() noexcept {
  static const bool takesText = [] {
    const std::optional<Version> loader = loaderVersion();
    return loader && *loader >= Version{0, 3, 0};
  }();
  return takesText;
}

// A message of `logger` without its text yet.
Message startMessage(const Logger& logger, Level level, decltype(Message::time) time) {
  Message m;
  m.time = time;
  m.level = level;
  const std::string_view name = logger.prefix();
  // Short names fit the string's own buffer, so this does not allocate.
  m.prefix.reserve(name.size() + 2);
  m.prefix.append("[").append(name).append("]");
  return m;
}

}  // namespace

void Logger::vlog(Level level, std::string_view format, mg::format_args args) {
  const auto now = std::chrono::system_clock::now();
  if (loaderTakesText()) {
    char text[kStackText];
    const std::size_t size = formatOnStack(text, format, args);
    if (size <= kStackText) {
      enqueueText(level, now, std::string_view(text, size));
      return;
    }
  }
  Message m = startMessage(*this, level, now);
  m.text = mg::vformat(format, args);
  enqueue(std::move(m));
}

void Logger::enqueueText(Level level, decltype(Message::time) time, std::string_view text) {
  Message m = startMessage(*this, level, time);
  m.text = std::string(text);
  enqueue(std::move(m));
}

}  // namespace mg::logging
