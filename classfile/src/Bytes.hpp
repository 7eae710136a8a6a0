#pragma once
// Big-endian access to class-file bytes. Cursor checks every read against the
// end it was given and reports truncation with the offset and what was read.

#include <marrowgate/classfile/Error.hpp>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mg::classfile::detail {

inline std::uint16_t load16(const std::uint8_t* p) noexcept { return static_cast<std::uint16_t>((p[0] << 8) | p[1]); }
inline std::uint32_t load32(const std::uint8_t* p) noexcept {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
inline void store16(std::uint8_t* p, std::uint16_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 8);
  p[1] = static_cast<std::uint8_t>(v);
}
inline void store32(std::uint8_t* p, std::uint32_t v) noexcept {
  p[0] = static_cast<std::uint8_t>(v >> 24);
  p[1] = static_cast<std::uint8_t>(v >> 16);
  p[2] = static_cast<std::uint8_t>(v >> 8);
  p[3] = static_cast<std::uint8_t>(v);
}
inline void put8(std::vector<std::uint8_t>& out, std::uint8_t v) { out.push_back(v); }
inline void put16(std::vector<std::uint8_t>& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}
inline void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, static_cast<std::uint16_t>(v >> 16));
  put16(out, static_cast<std::uint16_t>(v));
}
inline void putBytes(std::vector<std::uint8_t>& out, const std::uint8_t* p, std::size_t n) {
  out.insert(out.end(), p, p + n);
}

// Reads within [pos, end) of a buffer whose offsets are reported from its start.
class Cursor {
 public:
  // `base` is added to reported offsets when `data` is a copy of part of the class.
  Cursor(const std::uint8_t* data, std::size_t pos, std::size_t end, std::string_view className, std::size_t base = 0)
      : data_(data), pos_(pos), end_(end), className_(className), base_(base) {}

  std::size_t pos() const noexcept { return pos_; }
  std::size_t end() const noexcept { return end_; }
  std::size_t left() const noexcept { return end_ - pos_; }
  void setClassName(std::string_view name) noexcept { className_ = name; }

  void need(std::size_t n, std::string_view what) const {
    if (n > end_ - pos_) [[unlikely]] {
      truncated(n, what);
    }
  }
  std::uint8_t u1(std::string_view what) {
    need(1, what);
    return data_[pos_++];
  }
  std::uint16_t u2(std::string_view what) {
    need(2, what);
    const auto v = load16(data_ + pos_);
    pos_ += 2;
    return v;
  }
  std::uint32_t u4(std::string_view what) {
    need(4, what);
    const auto v = load32(data_ + pos_);
    pos_ += 4;
    return v;
  }
  void skip(std::size_t n, std::string_view what) {
    need(n, what);
    pos_ += n;
  }
  [[noreturn]] void fail(const std::string& problem) const { failAt(pos_, problem); }
  // Out of line: every read checks, and only a truncated class builds the text.
  [[noreturn, gnu::noinline, gnu::cold]] void truncated(std::size_t n, std::string_view what) const {
    fail("truncated: " + std::string(what) + " needs " + std::to_string(n) + " bytes, " + std::to_string(end_ - pos_) +
         " left");
  }
  [[noreturn]] void failAt(std::size_t offset, const std::string& problem) const {
    throw ClassFileError(std::string(className_), base_ + offset, problem);
  }

 private:
  const std::uint8_t* data_;
  std::size_t pos_;
  std::size_t end_;
  std::string_view className_;
  std::size_t base_;
};

}  // namespace mg::classfile::detail
