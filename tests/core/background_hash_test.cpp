#include "background_hash.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace updater {
namespace {

// Sizes around the block edges and past the queue's length, fed in pieces that straddle the blocks.
TEST(BackgroundSha256, GivesThePlatformsDigestWhateverTheSizeAndPieces) {
  const auto crypto = NewSystemCrypto();
  constexpr std::size_t kBlock = BackgroundSha256::kBlockBytes;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, kBlock - 1, kBlock, kBlock + 1,
                                 kBlock * BackgroundSha256::kBlocks * 3 + 17}) {
    std::string data(size, '\0');
    for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<char>((i * 131) >> 3);
    for (const std::size_t piece : {std::size_t{1000}, kBlock + 7, std::size_t{1} << 22}) {
      if (size > 4 * kBlock && piece == 1000) continue;  // slow and adds nothing
      BackgroundSha256 hash(crypto->NewSha256());
      for (std::size_t at = 0; at < size; at += piece)
        hash.Update(data.data() + at, std::min(piece, size - at));
      EXPECT_EQ(hash.Finish(), Sha256Of(*crypto, data)) << size << " in pieces of " << piece;
    }
  }
}

class FailingSha256 : public Sha256 {
 public:
  void Update(const char*, std::size_t) override { throw std::runtime_error("the hash failed"); }
  Sha256Digest Finish() override { return {}; }
};

TEST(BackgroundSha256, AFailureOnTheThreadComesOutOfFinish) {
  BackgroundSha256 hash(std::make_unique<FailingSha256>());
  const std::string data(BackgroundSha256::kBlockBytes * (BackgroundSha256::kBlocks + 2), 'x');
  hash.Update(data.data(), data.size());
  EXPECT_THROW(hash.Finish(), std::runtime_error);
}

TEST(BackgroundSha256, EndsItsThreadWhenDroppedUnfinished) {
  const auto crypto = NewSystemCrypto();
  const std::string data(BackgroundSha256::kBlockBytes * 3, 'y');
  BackgroundSha256 hash(crypto->NewSha256());
  hash.Update(data.data(), data.size());
}  // a thread left running would end the process

}  // namespace
}  // namespace updater
