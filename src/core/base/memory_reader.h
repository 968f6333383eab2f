// A RandomAccessReader over bytes in memory: a patch's source or stream held whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "base/errors.h"
#include "base/ports.h"

namespace updater {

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
