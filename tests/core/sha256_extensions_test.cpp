// The SHA-256 on the CPU's SHA extensions against the standard's vectors and against the platform library's
// hash, over every short length and over pieces that cut blocks anywhere.
#include "sha256_extensions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "bytes/crypto.h"
#ifdef _WIN32
#include "cng_crypto.h"
#endif

namespace updater {
namespace {

// The system port hands out the extensions' hash itself where CNG is the library, so CNG is asked directly.
std::unique_ptr<Sha256> NewReferenceSha256() {
#ifdef _WIN32
  return NewCngSha256();
#else
  return NewSystemCrypto()->NewSha256();
#endif
}

// Feeds text in pieces whose sizes cycle through the list (a size of 0 included).
Sha256Digest DigestInPieces(Sha256& hash, const std::string& text, const std::vector<std::size_t>& sizes) {
  std::size_t at = 0;
  for (std::size_t i = 0; at < text.size(); ++i) {
    const std::size_t piece = std::min(sizes[i % sizes.size()], text.size() - at);
    hash.Update(text.data() + at, piece);
    at += piece;
  }
  return hash.Finish();
}

std::string BytesOfLength(std::size_t size) {
  std::string bytes(size, '\0');
  std::uint32_t state = 0x12345678;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

class ShaExtensionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!NewSha256WithShaExtensions())
      GTEST_SKIP() << "this CPU (or this build's target) has no SHA extensions";
  }
  static Sha256Digest Ours(const std::string& text, const std::vector<std::size_t>& sizes) {
    return DigestInPieces(*NewSha256WithShaExtensions(), text, sizes);
  }
};

TEST_F(ShaExtensionsTest, KnownAnswers) {
  const struct {
    std::string message;
    const char* digest;
  } table[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {"abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopq"
       "rstn"
       "opqrstu",
       "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
      {std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& row : table) {
    SCOPED_TRACE(row.message.size());
    EXPECT_EQ(HexOf(Ours(row.message, {row.message.size() + 1})), row.digest);  // in one piece
    EXPECT_EQ(HexOf(Ours(row.message, {1})), row.digest);                       // byte by byte
  }
}

TEST_F(ShaExtensionsTest, EveryShortLengthAndAnyCutMatchTheLibrary) {
  // Pieces that end inside a block, on its end, and past it; a zero-length piece; one that spans many.
  const std::vector<std::size_t> cuts[] = {
      {1000000000}, {1}, {55, 1, 8}, {63, 0, 65, 3}, {64}, {7, 128, 200, 5}, {65536 + 13, 31}};
  std::vector<std::size_t> lengths;
  for (std::size_t length = 0; length <= 200; ++length) lengths.push_back(length);
  lengths.push_back((1u << 20) + 7);

  for (const std::size_t length : lengths) {
    const std::string text = BytesOfLength(length);
    auto reference = NewReferenceSha256();
    reference->Update(text.data(), text.size());
    const std::string expected = HexOf(reference->Finish());
    for (std::size_t i = 0; i < std::size(cuts); ++i) {
      EXPECT_EQ(HexOf(Ours(text, cuts[i])), expected) << "length " << length << ", cuts " << i;
    }
  }
}

}  // namespace
}  // namespace updater
