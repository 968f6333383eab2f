// Feeds arbitrary bytes to the patch decoder and the gzip decoder. The input is a source file and a patch:
// two bytes give the source's length, the source follows, the rest is the patch (and, for the gzip decoder,
// the compressed copy). Beyond memory errors and undefined behaviour it checks the decoders' bounds: no
// output past the listed size, and a result of exactly that size whenever they accept.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/memory_reader.h"
#include "bytes/inflate.h"
#include "bytes/patch_apply.h"
#include "bytes/patch_format.h"
#include "decoder_bounds.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t sourceLength = std::min<std::size_t>(fuzz::Little(input, 0, 2), size - 2);
  const std::string_view sourceBytes = input.substr(2, sourceLength);
  const std::string_view patchBytes = input.substr(2 + sourceLength);

  // The size the list would give: the patch's own claim when it is small, else one it cannot match.
  const std::uint64_t claimed = patchBytes.size() >= 24 ? fuzz::Little(patchBytes, 16, 8) : 0;
  fuzz::ApplyWithinBounds(sourceBytes, patchBytes, claimed);

  const std::uint64_t listed =
      patchBytes.size() >= 8 ? fuzz::Little(patchBytes, patchBytes.size() - 4, 4) : 0;
  try {
    updater::MemoryReader packed(patchBytes);
    fuzz::BoundedSink sink(listed);
    updater::InflateGzip(packed, listed, sink);
    if (sink.written() != listed) std::abort();
  } catch (const updater::CorruptDataError&) {
  }
  return 0;
}
