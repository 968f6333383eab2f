// Feeds arbitrary executables' patches to the decoder, from a made-up program (tests/core/exe_fixture.h) or
// from a source the input brings. The first byte chooses: 0 the i686 program, 1 the x86-64 one, else two
// bytes give the length of a source that follows. The rest is the patch after its magic. Beyond memory errors
// and undefined behaviour it checks the decoder's bounds: no output past the listed size, and a result of
// exactly that size whenever it accepts.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/memory_reader.h"
#include "bytes/patch_apply.h"
#include "bytes/patch_format.h"
#include "core/exe_fixture.h"
#include "decoder_bounds.h"

namespace {

const std::string& Program(bool is64) {
  static const std::string programs[] = {updater::exe_fixture::Build({}),
                                         updater::exe_fixture::Build({true})};
  return programs[is64 ? 1 : 0];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view sourceBytes;
  if (input[0] == 0 || input[0] == 1) {
    sourceBytes = Program(input[0] == 1);
    input.remove_prefix(1);
  } else {
    if (size < 3) return 0;
    const std::size_t length = std::min<std::size_t>(fuzz::Little(input, 1, 2), size - 3);
    sourceBytes = input.substr(3, length);
    input.remove_prefix(3 + length);
  }
  const std::string patchBytes = std::string(updater::patch_format::kExeMagic, 8) + std::string(input);

  // The size the list would give: the inner patch's claim when it is small, else one it cannot match.
  const std::uint64_t table = patchBytes.size() >= 16 ? fuzz::Little(patchBytes, 8, 8) : 0;
  const std::uint64_t claimedAt = 16 + std::min<std::uint64_t>(table, patchBytes.size()) + 16;
  const std::uint64_t claimed =
      patchBytes.size() >= claimedAt + 8 ? fuzz::Little(patchBytes, claimedAt, 8) : 0;
  fuzz::ApplyWithinBounds(sourceBytes, patchBytes, claimed);
  return 0;
}
