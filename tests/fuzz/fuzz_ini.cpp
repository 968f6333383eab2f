// Feeds arbitrary bytes to the INI reader and writer as a file's content. The first byte chooses the key
// among a few that real files and hostile ones use. Beyond memory errors and undefined behaviour, it checks
// that a value just written reads back as written.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "base/ini.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const char* const kKeys[] = {"NeedRun", "UpdateFileList", "URL", "", " ", "[RunData]", "a=b"};
  if (size == 0) return 0;
  const std::string_view key = kKeys[data[0] % (sizeof kKeys / sizeof kKeys[0])];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  for (const std::string_view section : {"RunData", "runData", ""}) {
    (void)updater::IniRead(bytes, section, key);
  }
  const std::string written = updater::IniWrite(bytes, "RunData", "NeedRun", "0");
  if (updater::IniRead(written, "RunData", "NeedRun") != "0") std::abort();
  return 0;
}
