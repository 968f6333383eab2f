// What the decoders' fuzz targets share: a sink that stops the run when a decoder writes past the size it was
// given, and little-endian numbers read from the input.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/ports.h"

namespace fuzz {

class BoundedSink : public updater::ByteSink {
 public:
  explicit BoundedSink(std::uint64_t limit) : limit_(limit) {}
  void Write(const char*, std::size_t size) override {
    if (size > limit_ - written_) std::abort();  // a decoder wrote past the size it was given
    written_ += size;
  }
  std::uint64_t written() const { return written_; }

 private:
  std::uint64_t limit_;
  std::uint64_t written_ = 0;
};

inline std::uint64_t Little(std::string_view bytes, std::size_t at, int count) {
  std::uint64_t value = 0;
  for (int i = count - 1; i >= 0; --i)
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

}  // namespace fuzz
