/*
 * Reads a file's listed size and hash from text and checks bytes against them, either as they pass
 * or by reading a file back. HashingSink's Write hands a piece both to the hash and to the target,
 * and the counted size and the hash together decide a match. On the reading side FileMatches calls
 * FileHash, which calls ContentHash, so the rule that a file must have exactly the size asked for
 * is kept in one place.
 */
#include "bytes/file_hashes.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "base/bounds.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "bytes/background_hash.h"

namespace updater {

std::optional<ListedFile> ParseListedFile(std::string_view value) {
  const std::size_t comma = value.find(',');
  // Twenty digits are enough for the largest 64-bit size, so a longer number is refused unread.
  if (comma == 0 || comma == std::string_view::npos || comma > 20) return std::nullopt;
  std::uint64_t size = 0;
  for (const char c : value.substr(0, comma)) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Tested before multiplying, so size never wraps: 1844674407370955161 may still take a 5,
    // which gives the largest 64-bit value, but not a 6.
    if (size > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    size = size * 10 + digit;
  }
  const auto digest = ParseSha256Hex(value.substr(comma + 1));
  if (!digest) return std::nullopt;
  return ListedFile{size, *digest};
}

HashingSink::HashingSink(ByteSink& target, Crypto& crypto, HashThread* thread)
    : target_(target),
      crypto_(crypto),
      thread_(thread),
      hash_(std::make_unique<BackgroundSha256>(crypto.NewSha256(), thread)) {}

void HashingSink::Absorb(const char* data, std::size_t size) {
  hash_->Update(data, size);
  size_ += size;
}

// The target is not told, so whatever it already holds is the caller's concern.
void HashingSink::Restart() {
  hash_ = std::make_unique<BackgroundSha256>(crypto_.NewSha256(), thread_);
  size_ = 0;
}

void HashingSink::Write(const char* data, std::size_t size) {
  hash_->Update(data, size);
  size_ += size;
  target_.Write(data, size);
}

bool HashingSink::Matches(const ListedFile& expected) {
  // A wrong size settles it without finishing the hash.
  return size_ == expected.size && hash_->Finish() == expected.sha256;
}

std::optional<Sha256Digest> ContentHash(FileReader& reader, Crypto& crypto, std::uint64_t size) {
  // A size of 0 still gets a one-byte buffer: with room for nothing, a read could not tell an
  // empty file from one that has grown.
  const auto bufferSize = static_cast<std::size_t>(std::clamp<std::uint64_t>(size, 1, kHashBufferBytes));
  const auto buffer = std::make_unique_for_overwrite<char[]>(bufferSize);
  const auto hash = crypto.NewSha256();
  std::uint64_t total = 0;
  while (const std::size_t count = reader.Read(buffer.get(), bufferSize)) {
    total += count;
    if (total > size) return std::nullopt;  // it grew meanwhile
    hash->Update(buffer.get(), count);
  }
  if (total != size) return std::nullopt;
  return hash->Finish();
}

bool ContentMatches(FileReader& reader, Crypto& crypto, const ListedFile& expected) {
  const auto hash = ContentHash(reader, crypto, expected.size);
  return hash && *hash == expected.sha256;
}

std::optional<ListedFile> FileHash(System& system, Crypto& crypto, const std::string& path) {
  const auto size = system.FileSize(path);
  const auto reader = size ? system.OpenForReading(path) : nullptr;
  if (!reader) return std::nullopt;
  try {
    const auto hash = ContentHash(*reader, crypto, *size);
    if (hash) return ListedFile{*size, *hash};
  } catch (const SystemError&) {
    LogIgnored("reading the installed copy " + path);  // it is fetched as if it differed
  }
  return std::nullopt;
}

bool FileMatches(System& system, Crypto& crypto, const std::string& path, const ListedFile& expected) {
  const auto size = system.FileSize(path);
  if (!size || *size != expected.size) return false;
  const auto found = FileHash(system, crypto, path);
  return found && *found == expected;
}

}  // namespace updater
