// Feeds arbitrary bytes to the INI reader and writer. Whatever the file holds, a value written for a plain
// section and key must read back as written, and reading must stay within the value limit.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "ini.h"

namespace {

// A short name of letters and digits taken from the input, never empty.
std::string PlainName(const std::string& bytes, std::size_t offset) {
  std::string name = "k";
  for (std::size_t i = offset; i < bytes.size() && name.size() < 6; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    name += static_cast<char>('a' + byte % 26);
  }
  return name;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string file(reinterpret_cast<const char*>(data), size);
  const std::string section = PlainName(file, 0);
  const std::string key = PlainName(file, size / 2);

  if (updater::IniRead(file, section, key).size() > updater::kIniValueLimit) std::abort();
  if (updater::IniRead(file, "RunData", "UpdateFileList").size() > updater::kIniValueLimit) std::abort();

  const std::string value = "v" + std::to_string(size);
  const std::string written = updater::IniWrite(file, section, key, value);
  if (updater::IniRead(written, section, key) != value) std::abort();
  return 0;
}
