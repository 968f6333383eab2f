/*
 * Pins down how the updater remembers, for each product, the release list it last accepted, and
 * how it judges the next list against that memory. The state is a map from product id to serial,
 * list hash, epoch and revoked key fingerprints, which goes to text and back with an optional
 * rollout bucket beside it. Judging takes that state as input and gives a verdict; recording is a
 * separate step that changes the state. The tests share nothing but constant keys, so each can run
 * alone.
 */
#include "release/release_state.h"

#include <gtest/gtest.h>

#include "support/fake_system.h"

namespace updater {
namespace {

// Repeats one byte through the whole digest, so different fill values give hashes and fingerprints
// that can't be equal.
Sha256Digest Digest(std::uint8_t fill) {
  Sha256Digest digest;
  digest.fill(fill);
  return digest;
}

// A built-in key as the signature check names it; only its role and fingerprint count here.
TrustedKey Key(KeyRole role, std::uint8_t fingerprint) {
  return {{}, role, Digest(fingerprint)};
}
// Two release keys with different fingerprints let a test revoke one and still sign with the
// other.
const TrustedKey kReleaseKey = Key(KeyRole::Release, 0xA1);
const TrustedKey kOtherReleaseKey = Key(KeyRole::Release, 0xA2);
const TrustedKey kRootKey = Key(KeyRole::Root, 0xB1);

TEST(ReleaseState, FormattedStateReadsBack) {
  // Written out of order on purpose of the check below: the text lists editor before
  // tarsel-browser, sorted by product id.
  const ReleaseState state{{"tarsel-browser", {1765890000, Digest(0xAB)}}, {"editor", {3, Digest(0x01)}}};
  const std::string text = FormatReleaseState(state);
  EXPECT_EQ(text, "Updater release state 1\r\neditor\t3\t" + HexOf(Digest(0x01)) +
                      "\r\ntarsel-browser\t1765890000\t" + HexOf(Digest(0xAB)) + "\r\n");
  EXPECT_EQ(ParseReleaseState(text), state);
  // A header with no lines after it is a valid, empty state, which is not the same as a failed
  // parse.
  EXPECT_EQ(ParseReleaseState("Updater release state 1\r\n"), ReleaseState{});
}

// Version 2 once an epoch or a revocation is to be kept; every product's line then carries both.
TEST(ReleaseState, EpochsAndRevokedKeysReadBack) {
  const ReleaseState state{{"a", {3, Digest(0x01)}},
                           {"p", {5, Digest(0x02), 1, {Digest(0xA1), Digest(0xA2)}}}};
  const std::string text = FormatReleaseState(state);
  // Product a has neither epoch nor revocations, yet its line still ends in epoch 0 and an empty
  // key field. Several fingerprints are joined by commas.
  EXPECT_EQ(text, "Updater release state 2\r\na\t3\t" + HexOf(Digest(0x01)) + "\t0\t\r\np\t5\t" +
                      HexOf(Digest(0x02)) + "\t1\t" + HexOf(Digest(0xA1)) + "," + HexOf(Digest(0xA2)) +
                      "\r\n");
  EXPECT_EQ(ParseReleaseState(text), state);
  const std::string line = "p\t5\t" + HexOf(Digest(0x02));
  // In turn: the key field is missing, the epoch is no number, a comma has no fingerprint after
  // it, a fingerprint has 62 hex digits where 64 are needed, and a field too many follows the
  // keys.
  for (const std::string& bad :
       {line + "\t1\r\n", line + "\tx\t\r\n", line + "\t1\t" + HexOf(Digest(0xA1)) + ",\r\n",
        line + "\t1\t" + HexOf(Digest(0xA1)).substr(2) + "\r\n", line + "\t1\t\tx\r\n"}) {
    EXPECT_FALSE(ParseReleaseState("Updater release state 2\r\n" + bad)) << bad;
  }
}

// Each accepted list sets its product's serial, hash and epoch; revocations only ever add up.
TEST(ReleaseState, RecordingKeepsEveryRevocation) {
  ReleaseState state{{"p", {10, Digest(1), 1, {Digest(0xA1)}}}, {"q", {7, Digest(3)}}};
  // The serial drops from 10 to 3 and is recorded all the same: refusing older lists is the work
  // of JudgeRelease, not of this call.
  EXPECT_TRUE(RecordRelease(state, ReleaseInfo{"p", 3, 1001, 2, {Digest(0xA2)}}, Digest(2)));
  EXPECT_EQ(state.at("p"), (AcceptedRelease{3, Digest(2), 2, {Digest(0xA1), Digest(0xA2)}}));
  EXPECT_EQ(state.at("q"), (AcceptedRelease{7, Digest(3)}));
  // The same serial, hash and epoch with no new revocation change nothing, and the result says so.
  // The empty key list does not clear the two fingerprints already kept.
  EXPECT_FALSE(RecordRelease(state, ReleaseInfo{"p", 3, 1001, 2, {}}, Digest(2)));
  EXPECT_TRUE(RecordRelease(state, ReleaseInfo{"p", 4, 1001, 2, {}}, Digest(4)));
  EXPECT_EQ(state.at("p").revokedKeys.size(), 2u);
}

// The rollout bucket rides on a line of its own; a file from before it reads as before, with none.
TEST(ReleaseState, TheRolloutBucketReadsBack) {
  const ReleaseState state{{"p", {7, Digest(0x01)}}};
  // No bucket at all, then both ends of the range, since 100 is refused further down. Bucket 0
  // must not be confused with none.
  for (const RolloutBucket bucket : {RolloutBucket{}, RolloutBucket{0}, RolloutBucket{99}}) {
    // Starts at a value that none of the cases use, so the parser has to overwrite it even when
    // the text holds no bucket line.
    RolloutBucket read{55};
    EXPECT_EQ(ParseReleaseState(FormatReleaseState(state, bucket), &read), state);
    EXPECT_EQ(read, bucket);
  }
  const std::string withBucket = FormatReleaseState(state, 37);
  EXPECT_EQ(withBucket, FormatReleaseState(state) + "rollout bucket\t37\r\n");
  RolloutBucket read;
  // The header with its line end is 25 characters, so substr(25) leaves just the product line. The
  // bucket line then stands before it, which the parser must take as well as the place at the end
  // where it is written.
  EXPECT_EQ(
      ParseReleaseState(
          "Updater release state 1\r\nrollout bucket\t5\r\n" + FormatReleaseState(state).substr(25), &read),
      state);
  EXPECT_EQ(read, 5u);
}

TEST(ReleaseState, AnythingButAWholeStateFileIsNotOurs) {
  const std::string line = "a\t1\t" + HexOf(Digest(0xAB)) + "\r\n";
  // The version and the line layout must agree: a three-field line under version 2 is refused, as
  // is a fourth field under version 1. A space in a product id is refused too, so no product line
  // can pass for the rollout bucket line.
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

// Takes its own copy and sets the channel by name, because the brace lists in the table stop
// before that field.
ReleaseInfo OnChannel(ReleaseInfo release, const char* channel) {
  release.channel = channel;
  return release;
}

TEST(ReleaseState, JudgementOfARelease) {
  const Sha256Digest list = Digest(0x11);
  const ReleaseState accepted{{"p", {10, list}}};
  // An expiry of 1001 is still good at this time, while 1000 has already expired: the expiry
  // moment itself no longer counts.
  const std::int64_t now = 1000;
  struct Case {
    const char* name;
    // Optional so that a list without a release section can be a case of its own.
    std::optional<ReleaseInfo> release;
    const char* product;
    const char* channel;
    ReleaseState state;
    Sha256Digest hash;
    ReleaseVerdict verdict;
  };
  // Most cases differ from an acceptable list in one respect. The replay case has two, serial 9
  // after 10 and expiry 5 at time 1000, and fixes the order: the serial is judged before the
  // expiry. At serial 10 the hash decides: the same bytes are accepted again, other bytes are not.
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
           {"the channel asked for", OnChannel({"p", 11, 1001}, "beta"), "p", "beta", accepted, list,
            ReleaseVerdict::Accepted},
           {"another channel's list", OnChannel({"p", 11, 1001}, "beta"), "p", "", accepted, list,
            ReleaseVerdict::OtherChannel},
           {"the default channel's list", ReleaseInfo{"p", 11, 1001}, "p", "beta", accepted, list,
            ReleaseVerdict::OtherChannel},
           {"channels compare exactly", OnChannel({"p", 11, 1001}, "Beta"), "p", "beta", accepted, list,
            ReleaseVerdict::OtherChannel}}) {
    // The signer is an unrevoked release key and all epochs here are equal, so neither key role
    // nor epoch decides a verdict.
    EXPECT_EQ(JudgeRelease(c.release, c.product, c.channel, now, c.state, c.hash, kReleaseKey), c.verdict)
        << c.name;
  }
}

// The way back from a stolen release key: its thief pushed the serial out of reach; a root key's list
// raises the epoch and revokes the key. Release keys change neither.
TEST(ReleaseState, KeyRolesAndEpochs) {
  const Sha256Digest list = Digest(0x11);
  // This serial fits an unsigned 64-bit integer but not a signed one, hence the suffix.
  const ReleaseState fastForwarded{{"p", {9999999999999999999u, list}}};
  const ReleaseState recovered{{"p", {5, list, 1, {kReleaseKey.fingerprint}}}};
  const ReleaseState rootRevoked{{"p", {5, list, 1, {kRootKey.fingerprint}}}};
  const std::vector<Sha256Digest> revokeA1{kReleaseKey.fingerprint};
  struct Case {
    const char* name;
    ReleaseInfo release;
    // A reference is enough, as the keys live at namespace scope and outlast the table.
    const TrustedKey& signer;
    ReleaseState state;
    ReleaseVerdict verdict;
  };
  // The epoch is compared before the serial: root's serial 1 in epoch 1 beats 9999999999999999999
  // in epoch 0, but within epoch 1 serial 4 after 5 is older even for root. Revocation is judged
  // before the right to raise the epoch, so the revoked key with epoch 2 gets RevokedKey, not
  // NeedsRootKey. With nothing accepted yet there is no epoch to raise, and a release key may
  // start at 3.
  for (const Case& c : std::vector<Case>{
           {"a release key raises the epoch",
            {"p", 1, 1001, 1},
            kReleaseKey,
            fastForwarded,
            ReleaseVerdict::NeedsRootKey},
           {"a release key names RevokeKeys",
            {"p", 1, 1001, 0, revokeA1},
            kOtherReleaseKey,
            {},
            ReleaseVerdict::NeedsRootKey},
           {"a root key raises the epoch: a lower serial is taken",
            {"p", 1, 1001, 1, revokeA1},
            kRootKey,
            fastForwarded,
            ReleaseVerdict::Accepted},
           {"a lower epoch, even from a root key",
            {"p", 99, 1001, 0},
            kRootKey,
            recovered,
            ReleaseVerdict::OlderEpoch},
           {"the revoked key", {"p", 6, 1001, 1}, kReleaseKey, recovered, ReleaseVerdict::RevokedKey},
           {"the revoked key with the next epoch",
            {"p", 6, 1001, 2},
            kReleaseKey,
            recovered,
            ReleaseVerdict::RevokedKey},
           {"a release key not revoked, in the epoch",
            {"p", 6, 1001, 1},
            kOtherReleaseKey,
            recovered,
            ReleaseVerdict::Accepted},
           {"within an epoch the serial holds for a root key too",
            {"p", 4, 1001, 1},
            kRootKey,
            recovered,
            ReleaseVerdict::Older},
           {"nothing accepted yet: any epoch",
            {"p", 1, 1001, 3},
            kOtherReleaseKey,
            {},
            ReleaseVerdict::Accepted},
           {"a root key in RevokeKeys does not refuse it",
            {"p", 6, 1001, 1},
            kRootKey,
            rootRevoked,
            ReleaseVerdict::Accepted},
           {"a higher epoch still expires",
            {"p", 1, 1000, 2},
            kRootKey,
            recovered,
            ReleaseVerdict::Expired}}) {
    EXPECT_EQ(JudgeRelease(c.release, "p", "", 1000, c.state, list, c.signer), c.verdict) << c.name;
  }
}

TEST(ReleaseState, LoadingNeverFails) {
  testing::FakeSystem system;
  const std::string path = "C:\\App\\Update\\release.state";
  EXPECT_TRUE(LoadReleaseState(system, path).empty());
  // One byte over 64 KiB, the smallest size that is too large.
  system.files[path] = std::string(64 * 1024 + 1, 'x');  // larger than any state file of ours
  EXPECT_TRUE(LoadReleaseState(system, path).empty());
  // The size is checked before the contents are fetched, so an oversized file is never read.
  EXPECT_EQ(system.reads[path], 0);
  const ReleaseState state{{"p", {1, Digest(3)}}};
  system.files[path] = FormatReleaseState(state);
  EXPECT_EQ(LoadReleaseState(system, path), state);
  // The valid state is still in place, so the empty result comes from the failed read alone.
  system.unreadable.insert(path);
  EXPECT_TRUE(LoadReleaseState(system, path).empty());
}

}  // namespace
}  // namespace updater
