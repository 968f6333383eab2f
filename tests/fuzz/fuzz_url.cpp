// Feeds arbitrary text to ParseUrl; what it accepts must make a request line and a Host line that no byte of
// the text can break.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "base/errors.h"
#include "net/url.h"

namespace {

bool HasLineBreakers(const std::string& text) {
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte <= 0x20 || byte == 0x7F) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const updater::Url url = updater::ParseUrl(text);
    const std::string target = url.RequestTarget();
    if (target.empty() || target.front() != '/' || HasLineBreakers(target)) std::abort();
    if (url.host.empty() || HasLineBreakers(url.HostHeader()) || url.port == 0) std::abort();
  } catch (const updater::HttpError&) {
  }
  return 0;
}
