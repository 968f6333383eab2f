/*
 * Converts a listed file's "size,hash" value to and from its struct and checks data against it,
 * either as it streams through HashingSink or from a finished file with FileMatches.
 */
#include "file_hashes.h"

#include <limits>

namespace updater {

std::optional<ListedFile> ParseListedFile(std::string_view value) {
  const std::size_t comma = value.find(',');
  // The largest 64-bit number has 20 digits, so a longer size is refused, as is an empty one.
  if (comma == 0 || comma == std::string_view::npos || comma > 20) return std::nullopt;
  std::uint64_t size = 0;
  for (const char c : value.substr(0, comma)) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so the sum cannot wrap: after 1844674407370955161 a digit 5 still
    // fits, while 6 is refused.
    if (size > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    size = size * 10 + digit;
  }
  const auto digest = ParseSha256Hex(value.substr(comma + 1));
  if (!digest) return std::nullopt;
  return ListedFile{size, *digest};
}

std::string FormatListedFile(const ListedFile& file) {
  return std::to_string(file.size) + "," + HexOf(file.sha256);
}

void HashingSink::Write(const char* data, std::size_t size) {
  hash_->Update(data, size);
  size_ += size;
  target_.Write(data, size);
}

bool HashingSink::Matches(const ListedFile& expected) {
  return size_ == expected.size && hash_->Finish() == expected.sha256;
}

bool FileMatches(System& system, Crypto& crypto, const std::string& path, const ListedFile& expected) {
  if (!system.FileExists(path)) return false;
  const auto bytes = system.ReadFile(path);
  return bytes && bytes->size() == expected.size && Sha256Of(crypto, *bytes) == expected.sha256;
}

}  // namespace updater
