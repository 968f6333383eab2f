/*
 * Checks both the answer of FileMatches and how it gets there. The fake file system counts opens
 * and whole reads and remembers the largest single read, so the tests can tell that the size is
 * compared first and that the content is then hashed in bounded pieces.
 */
#include "bytes/file_hashes.h"

#include <gtest/gtest.h>

#include "base/bounds.h"
#include "support/fake_system.h"

namespace updater {
namespace {

using testing::FakeSystem;

const char kPath[] = "C:\\App\\big.dat";

class FileMatchesTest : public ::testing::Test {
 protected:
  ListedFile Listed(const std::string& bytes) { return {bytes.size(), Sha256Of(*crypto, bytes)}; }
  bool Matches(const ListedFile& listed) { return FileMatches(system, *crypto, kPath, listed); }

  FakeSystem system;
  std::unique_ptr<Crypto> crypto = NewSystemCrypto();
  // Three pieces and a bit of the hashing buffer, with a difference near the end.
  const std::string content = std::string(3 * kHashBufferBytes + 5, 'a') + "tail";
};

TEST_F(FileMatchesTest, ACopyOfTheListedSizeIsHashedInPiecesOfAtMostTheBuffer) {
  system.files[kPath] = content;
  EXPECT_TRUE(Matches(Listed(content)));
  EXPECT_EQ(system.opened[kPath], 1);
  EXPECT_LE(system.largestRead, kHashBufferBytes);
  EXPECT_GT(system.largestRead, 0u);
  EXPECT_EQ(system.reads[kPath], 0);  // never read whole

  std::string other = content;
  // Same length, and different only in the next to last byte, so the hash has to cover the short
  // final piece to tell the two apart.
  other[other.size() - 2] = 'X';
  EXPECT_FALSE(Matches(Listed(other)));
}

TEST_F(FileMatchesTest, ACopyOfAnotherSizeIsNotOpened) {
  system.files[kPath] = content;
  // One byte too many, then one too few: the size alone settles both, hence no open below.
  EXPECT_FALSE(Matches(Listed(content + "!")));
  EXPECT_FALSE(Matches(Listed(content.substr(1))));
  EXPECT_EQ(system.opened[kPath], 0);
}

TEST_F(FileMatchesTest, AMissingOrUnreadableCopyDoesNotMatch) {
  EXPECT_FALSE(Matches(Listed(content)));
  system.files[kPath] = content;
  system.unreadable.insert(kPath);
  EXPECT_FALSE(Matches(Listed(content)));
  // Both calls together make a single open attempt, and the unreadable copy gives false instead of
  // an exception.
  EXPECT_EQ(system.opened[kPath], 1);
}

TEST_F(FileMatchesTest, SmallAndEmptyFiles) {
  system.files[kPath] = "";
  EXPECT_TRUE(Matches(Listed("")));
  EXPECT_FALSE(Matches(Listed("x")));
  system.files[kPath] = "abc";
  EXPECT_TRUE(Matches(Listed("abc")));
  EXPECT_LE(system.largestRead, 3u);  // a small file asks for no more than its size
}

}  // namespace
}  // namespace updater
