// Applying a patch (patch_format.h): the file it starts from is read where the patch says, the result is
// written as it is made. Memory stays a few hundred KiB whatever the files' sizes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "inflate.h"
#include "ports.h"

namespace updater {

// A file read at any offset.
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
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override;

 private:
  std::string_view bytes_;
};

// Writes to target the file that patch makes from source, which must come to exactly targetSize bytes.
// Throws CorruptDataError, before writing past targetSize or reading outside source, when the patch is
// damaged, truncated, made for a source of another size, or does not make exactly targetSize bytes.
void ApplyPatch(RandomAccessReader& source, RandomAccessReader& patch, std::uint64_t targetSize,
                ByteSink& target);

}  // namespace updater
