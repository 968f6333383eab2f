#include "release/release_state.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace updater {
namespace {

Sha256Digest Digest(std::uint8_t fill) {
  Sha256Digest digest;
  digest.fill(fill);
  return digest;
}

TEST(ReleaseState, FormattedStateReadsBack) {
  const ReleaseState state{{"tarsel-browser", {1765890000, Digest(0xAB)}}, {"editor", {3, Digest(0x01)}}};
  const std::string text = FormatReleaseState(state);
  EXPECT_EQ(text, "Updater release state 1\r\neditor\t3\t" + HexOf(Digest(0x01)) +
                      "\r\ntarsel-browser\t1765890000\t" + HexOf(Digest(0xAB)) + "\r\n");
  EXPECT_EQ(ParseReleaseState(text), state);
  EXPECT_EQ(ParseReleaseState("Updater release state 1\r\n"), ReleaseState{});
}

// The rollout bucket rides on a line of its own; a file from before it reads as before, with none.
TEST(ReleaseState, TheRolloutBucketReadsBack) {
  const ReleaseState state{{"p", {7, Digest(0x01)}}};
  for (const RolloutBucket bucket : {RolloutBucket{}, RolloutBucket{0}, RolloutBucket{99}}) {
    RolloutBucket read{55};
    EXPECT_EQ(ParseReleaseState(FormatReleaseState(state, bucket), &read), state);
    EXPECT_EQ(read, bucket);
  }
  const std::string withBucket = FormatReleaseState(state, 37);
  EXPECT_EQ(withBucket, FormatReleaseState(state) + "rollout bucket\t37\r\n");
  RolloutBucket read;
  EXPECT_EQ(
      ParseReleaseState(
          "Updater release state 1\r\nrollout bucket\t5\r\n" + FormatReleaseState(state).substr(25), &read),
      state);
  EXPECT_EQ(read, 5u);
}

TEST(ReleaseState, AnythingButAWholeStateFileIsNotOurs) {
  const std::string line = "a\t1\t" + HexOf(Digest(0xAB)) + "\r\n";
  for (const std::string& bad : std::vector<std::string>{
           "", "Updater release state 2\r\n" + line, "Updater release state 1\n" + line,
           "Updater release state 1\r\n" + line.substr(0, line.size() - 2),  // the last line cut short
           "Updater release state 1\r\n" + line + line,                      // a product twice
           "Updater release state 1\r\na\t1\r\n",
           "Updater release state 1\r\na\t1\t" + HexOf(Digest(1)) + "\tx\r\n",
           "Updater release state 1\r\na b\t1\t" + HexOf(Digest(1)) + "\r\n",
           "Updater release state 1\r\na\t-1\t" + HexOf(Digest(1)) + "\r\n",
           "Updater release state 1\r\na\t1\t" + HexOf(Digest(1)).substr(1) + "\r\n",
           "Updater release state 1\r\nrollout bucket\t100\r\n",
           "Updater release state 1\r\nrollout bucket\t\r\n",
           "Updater release state 1\r\nrollout bucket\t1\t2\r\n",
           "Updater release state 1\r\nrollout bucket\t1\r\nrollout bucket\t1\r\n"}) {
    EXPECT_FALSE(ParseReleaseState(bad)) << bad;
  }
}

TEST(ReleaseState, JudgementOfARelease) {
  const Sha256Digest list = Digest(0x11);
  const ReleaseState accepted{{"p", {10, list}}};
  const std::int64_t now = 1000;
  struct Case {
    const char* name;
    std::optional<ReleaseInfo> release;
    const char* product;
    const char* channel;
    ReleaseState state;
    Sha256Digest hash;
    ReleaseVerdict verdict;
  };
  for (const Case& c : std::vector<Case>{
           {"first list", ReleaseInfo{"p", 1, 1001}, "p", "", {}, list, ReleaseVerdict::Accepted},
           {"a newer serial", ReleaseInfo{"p", 11, 1001}, "p", "", accepted, Digest(2),
            ReleaseVerdict::Accepted},
           {"the same list again", ReleaseInfo{"p", 10, 1001}, "p", "", accepted, list,
            ReleaseVerdict::Accepted},
           {"another product's state",
            ReleaseInfo{"p", 1, 1001},
            "p",
            "",
            {{"q", {50, list}}},
            list,
            ReleaseVerdict::Accepted},
           {"no section", std::nullopt, "p", "", {}, list, ReleaseVerdict::NoSection},
           {"another product", ReleaseInfo{"q", 11, 1001}, "p", "", accepted, list,
            ReleaseVerdict::OtherProduct},
           {"product ids compare exactly",
            ReleaseInfo{"P", 11, 1001},
            "p",
            "",
            {},
            list,
            ReleaseVerdict::OtherProduct},
           {"older", ReleaseInfo{"p", 9, 1001}, "p", "", accepted, list, ReleaseVerdict::Older},
           {"same serial, other bytes", ReleaseInfo{"p", 10, 1001}, "p", "", accepted, Digest(2),
            ReleaseVerdict::SameSerialOtherBytes},
           {"expires now", ReleaseInfo{"p", 11, 1000}, "p", "", accepted, list, ReleaseVerdict::Expired},
           {"older and expired: the replay is named", ReleaseInfo{"p", 9, 5}, "p", "", accepted, list,
            ReleaseVerdict::Older},
           {"the channel asked for", ReleaseInfo{"p", 11, 1001, "beta"}, "p", "beta", accepted, list,
            ReleaseVerdict::Accepted},
           {"another channel's list", ReleaseInfo{"p", 11, 1001, "beta"}, "p", "", accepted, list,
            ReleaseVerdict::OtherChannel},
           {"the default channel's list", ReleaseInfo{"p", 11, 1001}, "p", "beta", accepted, list,
            ReleaseVerdict::OtherChannel},
           {"channels compare exactly", ReleaseInfo{"p", 11, 1001, "Beta"}, "p", "beta", accepted, list,
            ReleaseVerdict::OtherChannel}}) {
    EXPECT_EQ(JudgeRelease(c.release, c.product, c.channel, now, c.state, c.hash), c.verdict) << c.name;
  }
}

TEST(ReleaseState, LoadingNeverFails) {
  testing::FakeSystem system;
  const std::string path = "C:\\App\\Update\\release.state";
  EXPECT_TRUE(LoadReleaseState(system, path).empty());
  system.files[path] = std::string(64 * 1024 + 1, 'x');  // larger than any state file of ours
  EXPECT_TRUE(LoadReleaseState(system, path).empty());
  EXPECT_EQ(system.reads[path], 0);
  const ReleaseState state{{"p", {1, Digest(3)}}};
  system.files[path] = FormatReleaseState(state);
  EXPECT_EQ(LoadReleaseState(system, path), state);
  system.unreadable.insert(path);
  EXPECT_TRUE(LoadReleaseState(system, path).empty());
}

}  // namespace
}  // namespace updater
