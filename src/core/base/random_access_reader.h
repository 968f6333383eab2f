// A file read at any offset: the source a patch starts from, and a downloaded patch or compressed copy.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/errors.h"

namespace updater {

// Data that is not what its format promises: damaged, truncated, too long, or reaching outside its bounds.
class CorruptDataError : public Failure {
 public:
  using Failure::Failure;
};

class RandomAccessReader {
 public:
  virtual ~RandomAccessReader() = default;
  virtual std::uint64_t Size() = 0;
  // Reads exactly size bytes from offset, which lie within Size(); throws when it cannot.
  virtual void ReadAt(std::uint64_t offset, char* data, std::size_t size) = 0;
};

class MemoryReader : public RandomAccessReader {
 public:
  explicit MemoryReader(std::string_view bytes) : bytes_(bytes) {}
  std::uint64_t Size() override { return bytes_.size(); }
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    if (offset > bytes_.size() || size > bytes_.size() - offset)
      throw CorruptDataError("read past the end of data");
    std::memcpy(data, bytes_.data() + offset, size);
  }

 private:
  std::string_view bytes_;
};

}  // namespace updater
