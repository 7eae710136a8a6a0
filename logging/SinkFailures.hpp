#pragma once
#include <cerrno>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <string_view>
#include <vector>

#include "logging/PartlyWritten.hpp"

namespace mg::logging {

// What every writer of log lines does about failed writes, in one place.
//
// A failure is reported on standard error once for each stretch of failures
// of one writer: the first after a success is news, the rest of the stretch
// is not, so a full disk or a closed console does not flood the error
// stream, while every write is still tried and logging resumes by itself.
class SinkFailures {
 public:
  // True when this failure of `writer` starts a stretch: report it.
  bool failed(const void* writer) noexcept;
  // `writer` wrote: its next failure is news.
  void wrote(const void* writer) noexcept {
    if (!failing_.empty()) std::erase(failing_, writer);
  }

  // Runs `write`, a sink's write, reporting what it throws as a failure of
  // `writer`.
  template <typename Write>
  void contain(const void* writer, Write&& write) noexcept {
    try {
      write();
    } catch (const PartlyWritten& e) {
      wrote(writer);
      reportThrown_(writer, e.what());
      return;
    } catch (const std::exception& e) {
      reportThrown_(writer, e.what());
      return;
    } catch (...) {
      reportThrown_(writer, "unknown exception");
      return;
    }
    wrote(writer);
  }

  // One line on standard error: "[Marrowgate] " and the parts.
  static void report(std::initializer_list<std::string_view> parts) noexcept;

  // The system's reason for the errno value `error`.
  class Reason {
   public:
    explicit Reason(int error) noexcept;
    std::string_view view() const noexcept { return {text_, size_}; }

   private:
    char text_[128];
    std::size_t size_ = 0;
  };

  // Writes all of `bytes` with `writeSome(data, size)`, which returns the
  // count it wrote or -1 with errno set. False with errno set when a write
  // failed; `written` tells how much went out.
  template <typename WriteSome>
  static bool writeAll(WriteSome&& writeSome, std::string_view bytes, std::size_t& written) noexcept {
    written = 0;
    while (written < bytes.size()) {
      const std::size_t left = bytes.size() - written;
      const long long n = writeSome(bytes.data() + written, left);
      if (n < 0) return false;
      if (n == 0) {
        errno = EIO;
        return false;
      }
      written += static_cast<std::size_t>(n) < left ? static_cast<std::size_t>(n) : left;
    }
    return true;
  }

 private:
  void reportThrown_(const void* writer, const char* what) noexcept;

  std::vector<const void*> failing_;  // writers in a stretch that was reported
};

}  // namespace mg::logging
