#pragma once
// The bytes of one frame that a read left incomplete, kept until later reads complete it. Each
// byte is copied in once; capacity grows geometrically and is never cleared, so a frame waiting
// for its body costs what has arrived. One thread at a time (the socket's worker).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace shell {

class PendingFrame {
 public:
  size_t Size() const { return size_; }
  const uint8_t* Data() const { return data_.get(); }
  void Append(const uint8_t* bytes, size_t count) {
    if (count > capacity_ - size_) Grow(size_ + count);
    std::memcpy(data_.get() + size_, bytes, count);
    size_ += count;
  }
  // Keeps the capacity for the next incomplete frame.
  void Clear() { size_ = 0; }

 private:
  void Grow(size_t needed) {
    const size_t capacity = std::max({needed, capacity_ * 2, size_t{2048}});
    std::unique_ptr<uint8_t[]> data(new uint8_t[capacity]);  // not value-initialised: left untouched
    if (size_ > 0) std::memcpy(data.get(), data_.get(), size_);
    data_ = std::move(data);
    capacity_ = capacity;
  }

  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

}  // namespace shell
