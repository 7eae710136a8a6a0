// What the platforms share: moving and closing; the files beside it open,
// read and close.
#include "platform/ReadOnlyFile.hpp"

#include <utility>

namespace mg::platform {

ReadOnlyFile::ReadOnlyFile(ReadOnlyFile&& other) noexcept
    : handle_(std::exchange(other.handle_, closedHandle())), size_(other.size_) {}

ReadOnlyFile& ReadOnlyFile::operator=(ReadOnlyFile&& other) noexcept {
  if (this != &other) {
    close_();
    handle_ = std::exchange(other.handle_, closedHandle());
    size_ = other.size_;
  }
  return *this;
}

ReadOnlyFile::~ReadOnlyFile() { close_(); }

}  // namespace mg::platform
