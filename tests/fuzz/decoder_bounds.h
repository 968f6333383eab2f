// What the decoders' fuzz targets share: a sink that stops the run when a decoder writes past the size it was
// given, little-endian numbers read from the input, and a patch applied under those bounds.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/memory_reader.h"
#include "base/ports.h"
#include "bytes/patch_apply.h"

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

// The most output a claimed size may ask for, so that a run stays short.
inline constexpr std::uint64_t kMostOutput = 1 << 20;

// Applies the patch to the source for the size it claims (at most kMostOutput): a refusal is fine, output
// past that size or an accepted result of another size stops the run.
inline void ApplyWithinBounds(std::string_view source, std::string_view patch, std::uint64_t claimed) {
  const std::uint64_t targetSize = claimed < kMostOutput ? claimed : kMostOutput;
  try {
    updater::MemoryReader sourceReader(source);
    updater::MemoryReader patchReader(patch);
    BoundedSink sink(targetSize);
    updater::ApplyPatch(sourceReader, patchReader, targetSize, sink);
    if (sink.written() != targetSize) std::abort();  // accepted, but made another size
  } catch (const updater::CorruptDataError&) {
  }
}

}  // namespace fuzz
