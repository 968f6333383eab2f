// A buffer of fixed size whose elements stay unset until written. The decoders write every byte before
// they read it, and so the parts of a buffer that a small file never reaches cost no memory.
#pragma once

#include <cstddef>
#include <memory>

namespace updater {

template <typename T>
class ScratchBuffer {
 public:
  explicit ScratchBuffer(std::size_t size)
      : elements_(std::make_unique_for_overwrite<T[]>(size)), size_(size) {}
  T* data() { return elements_.get(); }
  const T* data() const { return elements_.get(); }
  std::size_t size() const { return size_; }
  T& operator[](std::size_t i) { return elements_[i]; }
  const T& operator[](std::size_t i) const { return elements_[i]; }

 private:
  std::unique_ptr<T[]> elements_;
  std::size_t size_;
};

}  // namespace updater
