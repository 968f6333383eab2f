/*
 * Checks that hashing on a background thread gives the same digest as hashing the same bytes in
 * one go, whatever their size and the pieces they arrive in. A hash is fed by Update and read once
 * by Finish, or dropped without it, and several hashes can share one HashThread. Hash objects
 * written for the tests go in through the constructor: one throws, one notes the thread it runs
 * on, which shows what happens away from the calling thread.
 */
#include "bytes/background_hash.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <thread>

namespace updater {
namespace {

// Sizes around the block edges and past the queue's length, fed in pieces that straddle the blocks.
TEST(BackgroundSha256, GivesThePlatformsDigestWhateverTheSizeAndPieces) {
  const auto crypto = NewSystemCrypto();
  constexpr std::size_t kBlock = BackgroundSha256::kBlockBytes;
  // At size 0 the feeding loop below makes no Update call, so Finish must also work on a hash that
  // was given nothing.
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
  // Two blocks more than the queue holds: Update must go on taking data after the hash has thrown,
  // neither waiting for room for ever nor throwing itself, as only Finish is expected to throw.
  const std::string data(BackgroundSha256::kBlockBytes * (BackgroundSha256::kBlocks + 2), 'x');
  hash.Update(data.data(), data.size());
  EXPECT_THROW(hash.Finish(), std::runtime_error);
}

// The platform's hash, noting the threads it ran on.
class ThreadNotingSha256 : public Sha256 {
 public:
  ThreadNotingSha256(Crypto& crypto, std::set<std::thread::id>& threads)
      : inner_(crypto.NewSha256()), threads_(threads) {}
  void Update(const char* data, std::size_t size) override {
    threads_.insert(std::this_thread::get_id());
    inner_->Update(data, size);
  }
  Sha256Digest Finish() override { return inner_->Finish(); }

 private:
  std::unique_ptr<Sha256> inner_;
  std::set<std::thread::id>& threads_;
};

// Files one after the other, two at once, and one dropped half-way: each digest right, all on one thread.
TEST(BackgroundSha256, OneSharedThreadServesEveryHashInTurn) {
  const auto crypto = NewSystemCrypto();
  // Declared before the HashThread and the hashes, so it is destroyed after them; the hashes hold
  // a reference to it.
  std::set<std::thread::id> threads;  // written by the one hashing thread only
  const std::string first(BackgroundSha256::kBlockBytes * 5 + 3, 'a');
  const std::string second(BackgroundSha256::kBlockBytes * 9, 'b');
  HashThread thread;
  for (int file = 0; file < 3; ++file) {
    BackgroundSha256 hash(std::make_unique<ThreadNotingSha256>(*crypto, threads), &thread);
    hash.Update(first.data(), first.size());
    EXPECT_EQ(hash.Finish(), Sha256Of(*crypto, first));
  }
  {
    BackgroundSha256 dropped(std::make_unique<ThreadNotingSha256>(*crypto, threads), &thread);
    dropped.Update(second.data(), second.size());
  }
  BackgroundSha256 one(std::make_unique<ThreadNotingSha256>(*crypto, threads), &thread);
  BackgroundSha256 other(std::make_unique<ThreadNotingSha256>(*crypto, threads), &thread);
  const std::string half(BackgroundSha256::kBlockBytes / 2, 'c');
  std::string otherBody;
  // Nine rounds: one gets a whole block each time and the other half a block, so the other ends at
  // four and a half blocks and Finish has a part block left to hash.
  for (std::size_t at = 0; at < second.size(); at += BackgroundSha256::kBlockBytes) {
    one.Update(second.data() + at, BackgroundSha256::kBlockBytes);
    other.Update(half.data(), half.size());
    otherBody += half;
  }
  EXPECT_EQ(one.Finish(), Sha256Of(*crypto, second));
  EXPECT_EQ(other.Finish(), Sha256Of(*crypto, otherBody));
  // Looked at only after both Finish calls; the assertion also makes the dereference of begin()
  // below valid.
  ASSERT_EQ(threads.size(), 1u);
  EXPECT_NE(*threads.begin(), std::this_thread::get_id());
}

TEST(BackgroundSha256, EndsItsThreadWhenDroppedUnfinished) {
  const auto crypto = NewSystemCrypto();
  const std::string data(BackgroundSha256::kBlockBytes * 3, 'y');
  BackgroundSha256 hash(crypto->NewSha256());
  hash.Update(data.data(), data.size());
}  // a thread left running would end the process

}  // namespace
}  // namespace updater
