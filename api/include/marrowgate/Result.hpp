#pragma once
#include <optional>
#include <string>
#include <utility>

namespace mg {

// A value or the reason there is none. What the SDK's services return: they
// never throw and never crash when the loader or the JVM cannot help.
template <class T>
class Result {
 public:
  static Result ok(T value) { return Result(std::move(value), {}); }
  static Result fail(std::string reason) { return Result(std::nullopt, std::move(reason)); }

  explicit operator bool() const noexcept { return value_.has_value(); }
  T& operator*() { return *value_; }
  const T& operator*() const { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }
  // Empty when there is a value.
  const std::string& error() const noexcept { return error_; }

 private:
  Result(std::optional<T> value, std::string error) : value_(std::move(value)), error_(std::move(error)) {}
  std::optional<T> value_;
  std::string error_;
};

// Success, or the reason of a failure.
class Status {
 public:
  static Status ok() { return Status({}); }
  static Status fail(std::string reason) { return Status(reason.empty() ? "failed" : std::move(reason)); }
  explicit operator bool() const noexcept { return error_.empty(); }
  const std::string& error() const noexcept { return error_; }

 private:
  explicit Status(std::string error) : error_(std::move(error)) {}
  std::string error_;
};

}  // namespace mg
