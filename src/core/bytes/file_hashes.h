// Each listed file's size and SHA-256, as the [Files] section of the update list gives them:
//
//   [Files]
//   Browser.exe=1048576,9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   plugins\a.dll=2048,...
//
// The key is the entry exactly as UpdateFileList writes it (so a name with "=" cannot be listed); the value
// is the size in bytes in decimal, a comma, and the hash in hexadecimal. Older updaters read only RunData.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/ports.h"
#include "bytes/crypto.h"

namespace updater {

class HashThread;

// A file's size and SHA-256 as the update list gives them.
struct ListedFile {
  std::uint64_t size = 0;
  Sha256Digest sha256{};
  bool operator==(const ListedFile&) const = default;
};

std::optional<ListedFile> ParseListedFile(std::string_view value);

// A body on its way into a sink, counted and hashed as it passes.
class HashingSink : public ByteSink {
 public:
  // The hash runs beside the writes on the given thread, or on one of its own (background_hash.h).
  HashingSink(ByteSink& target, Crypto& crypto, HashThread* thread = nullptr);
  void Write(const char* data, std::size_t size) override;
  void Reserve(std::int64_t size) override { target_.Reserve(size); }
  // Counts and hashes bytes the target already holds, without writing them again.
  void Absorb(const char* data, std::size_t size);
  // Forgets what passed: the body starts over.
  void Restart();
  // True when what passed has the listed size and hash. Call once, after the body.
  bool Matches(const ListedFile& expected);

 private:
  ByteSink& target_;
  Crypto& crypto_;
  HashThread* thread_;
  std::unique_ptr<Sha256> hash_;
  std::uint64_t size_ = 0;
};

// The SHA-256 of what the reader gives, up to its end, when that is exactly size bytes; nothing otherwise.
// Reads in pieces of at most kHashBufferBytes; stops as soon as the file runs past the size.
std::optional<Sha256Digest> ContentHash(FileReader& reader, Crypto& crypto, std::uint64_t size);

// True when what the reader gives, up to its end, has the listed size and hash. Reads in pieces of at most
// kHashBufferBytes, so memory does not grow with the file; stops as soon as the file runs past the size.
bool ContentMatches(FileReader& reader, Crypto& crypto, const ListedFile& expected);

// True when the file exists with the listed size and hash. A file of another size is not read at all; one
// that cannot be read does not match.
bool FileMatches(System& system, Crypto& crypto, const std::string& path, const ListedFile& expected);

// The file's size and SHA-256, whatever they are; nothing when it does not exist or cannot be read whole.
std::optional<ListedFile> FileHash(System& system, Crypto& crypto, const std::string& path);

}  // namespace updater
