// Feeds arbitrary bytes to the small readers that decide what the updater trusts: the list's signature file,
// the release state and a proxy script's answer. The first byte chooses the reader (and, for the answer, the
// scheme). Beyond memory errors and undefined behaviour, it checks that a state read back from its own
// writing is the same state.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "bytes/list_signature.h"
#include "net/proxy_settings.h"
#include "release/release_state.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      (void)updater::ParseListSignature(bytes);
      break;
    case 1:
      if (const auto state = updater::ParseReleaseState(bytes)) {
        if (updater::ParseReleaseState(updater::FormatReleaseState(*state)) != state) std::abort();
      }
      break;
    default:
      (void)updater::RoutesFromScriptAnswer(bytes, data[0] % 4 == 2 ? "http" : "https");
      break;
  }
  return 0;
}
