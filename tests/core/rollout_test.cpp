// Channels and staged rollouts: the share arithmetic, a channel's address, [Release]'s channel and rollout,
// and start-up with signed lists of a channel or a rollout (signed here with a key made for the test).
#include "release/rollout.h"

#include <gtest/gtest.h>

#include <limits>
#include <map>

#include "base/catalogue.h"
#include "base/support_log.h"
#include "bytes/list_signature.h"
#include "bytes/signing.h"
#include "release/release_state.h"
#include "release/update_list.h"
#include "run/failure_box.h"
#include "run/startup.h"
#include "support/download_fixture.h"

namespace updater {
namespace {

constexpr std::int64_t kDay = kSecondsPerDay;

// The share climbs evenly over the ramp and is cut down to a whole percent: one day of seven is
// 100 / 7 = 14.28, so 14, and six days are 85.71, so 85. The last second of the ramp still gives
// 99; 100 is reached only at start + 7 days.
TEST(Rollout, ShareAtAGivenTime) {
  const std::int64_t start = 1'800'000'000;
  const Rollout week{100, start, 7};
  const struct {
    const char* name;
    std::optional<Rollout> rollout;
    std::int64_t now;
    std::uint32_t share;
  } cases[] = {
      {"no rollout", std::nullopt, start, 100},
      {"a fixed 0 %", Rollout{0}, start, 0},
      {"a fixed 5 %", Rollout{5}, start, 5},
      {"a fixed 100 %", Rollout{100}, start, 100},
      {"the clock before the start", week, start - 30 * kDay, 0},
      {"the clock far before the start", week, std::numeric_limits<std::int64_t>::min(), 0},
      {"the start itself", week, start, 0},
      {"one second in", week, start + 1, 0},
      {"the first day's last second", week, start + kDay - 1, 14},
      {"one day in", week, start + kDay, 14},
      {"half way", week, start + 7 * kDay / 2, 50},
      {"the last day's first second", week, start + 6 * kDay, 85},
      {"the last day's last second", week, start + 7 * kDay - 1, 99},
      {"the ramp's end", week, start + 7 * kDay, 100},
      {"the clock far past the ramp", week, std::numeric_limits<std::int64_t>::max(), 100},
      {"a one-day ramp half way", Rollout{100, start, 1}, start + kDay / 2, 50},
  };
  // The two limits of the clock's type guard the arithmetic: min() less the start overflows, and
  // so does the time up to max() times 100, so both ends must be settled before such a step.
  for (const auto& c : cases) EXPECT_EQ(RolloutShare(c.rollout, c.now), c.share) << c.name;
}

TEST(Rollout, EachShareHoldsThatManyBuckets) {
  for (std::uint32_t share = 0; share <= 100; ++share) {
    std::uint32_t inside = 0;
    // The bool adds 0 or 1, so inside counts the buckets let in. With the two checks after the
    // loop this fixes the edges: bucket 0 is out at 0 % and bucket 99 is in at 100 %, as bucket <
    // share gives.
    for (std::uint32_t bucket = 0; bucket < kRolloutBuckets; ++bucket) inside += InsideRollout(bucket, share);
    EXPECT_EQ(inside, share);
  }
  EXPECT_FALSE(InsideRollout(0, 0));
  EXPECT_TRUE(InsideRollout(99, 100));
}

TEST(Rollout, ChannelNamesAndAddresses) {
  // The longest name here has 26 + 6 = 32 characters and passes; one character more is refused
  // below.
  for (const char* name : {"beta", "Beta_2-x", "abcdefghijklmnopqrstuvwxyz012345"})
    EXPECT_TRUE(IsChannelName(name)) << name;
  // The name becomes part of the list's address, so dots, spaces and backslashes are refused, as
  // are the empty name and bytes beyond ASCII.
  for (const char* name : {"", "be.ta", "be ta", "beta\\x", "abcdefghijklmnopqrstuvwxyz0123456", "\xB2\xE2"})
    EXPECT_FALSE(IsChannelName(name)) << name;

  const struct {
    const char* url;
    const char* channel;
    const char* expected;
  } cases[] = {
      {"http://h/u/updatelist.txt", "", "http://h/u/updatelist.txt"},
      {"http://h/u/updatelist.txt", "beta", "http://h/u/updatelist.beta.txt"},
      {"https://h/u/updatelist.txt?v=1.2#x.y", "beta", "https://h/u/updatelist.beta.txt?v=1.2#x.y"},
      {"http://h/v1.2/updatelist", "beta", "http://h/v1.2/updatelist.beta"},
      {"http://h/u/list.tar.txt", "b", "http://h/u/list.tar.b.txt"},
  };
  // The channel goes in before the last dot of the file name alone: dots in the folder v1.2, in
  // the query and in the fragment do not count, and a name without a dot gets it at the end. An
  // empty channel leaves the address as it is.
  for (const auto& c : cases) EXPECT_EQ(ChannelListUrl(c.url, c.channel), c.expected) << c.url;
}

TEST(Rollout, ReleaseSectionCarriesChannelAndRollout) {
  // Ends inside [Release], so that lines appended to it belong to that section.
  const std::string head =
      "[RunData]\r\nURL=http://h/\r\n[Release]\r\nProduct=p\r\nSerial=3\r\nExpires=9\r\n";
  for (const ReleaseInfo& release : {ReleaseInfo{"p", 3, 9}, ReleaseInfo{"p", 3, 9, 0, {}, "beta"},
                                     ReleaseInfo{"p", 3, 9, 0, {}, "", Rollout{0}},
                                     ReleaseInfo{"p", 3, 9, 0, {}, "beta", Rollout{100, 1'800'000'000, 7}}}) {
    // The parsed head supplies the rest of the list; only the release is swapped, then written out
    // and read back. Rollout{0} must come back as a share of 0 and not as no rollout, since the
    // one holds the release back from all machines and the other gives it to all.
    UpdateList list = ParseUpdateList(head);
    list.release = release;
    EXPECT_EQ(ParseUpdateList(FormatUpdateList(list)).release, release) << FormatUpdateList(list);
  }
  // An empty Channel= reads the same as no channel.
  EXPECT_EQ(ParseUpdateList(head + "Channel=\r\nRollout=5\r\n").release,
            (ReleaseInfo{"p", 3, 9, 0, {}, "", Rollout{5}}));
  // What is malformed or mixed makes the whole section so: an updater refuses such a list.
  for (const char* bad :
       {"Channel=be.ta\r\n", "Rollout=101\r\n", "Rollout=-1\r\n", "Rollout=5%\r\n",
        "Rollout=5\r\nRolloutDays=7\r\nRolloutStart=1\r\n", "RolloutDays=7\r\n", "RolloutStart=1\r\n",
        "RolloutStart=1\r\nRolloutDays=0\r\n", "RolloutStart=1\r\nRolloutDays=3651\r\n"}) {
    // A fixed share mixed with a ramp and half a ramp are refused, and so are numbers out of
    // range: 101 and -1 for the percent, 0 and 3651 for the days.
    EXPECT_FALSE(ParseUpdateList(head + bad).release) << bad;
  }
}

// Start-up with lists signed by a key made here, served over the in-memory network.
class RolloutStartupTest : public testing::DownloadFixture {
 protected:
  static constexpr char kListPath[] = "C:\\App\\update.txt";
  static constexpr char kSignaturePath[] = "C:\\App\\update.txt.sig";
  static constexpr char kFetchedPath[] = "C:\\App\\Update\\fetched-list.txt";
  static constexpr char kStatePath[] = "C:\\App\\Update\\release.state";
  static constexpr char kControlPath[] = "C:\\App\\Update\\update.txt";

  void SetUp() override {
    Control("");
    system.files["C:\\App\\a.exe"] = "program v1";
    // Has no signature beside it, so it counts as no installed release and cannot make a served
    // list look up to date.
    system.files[kListPath] = "an old list";
  }
  void Control(const std::string& more) {
    // The extra lines land in [RunData], where these tests put AutoUpdate and Channel.
    system.files[kControlPath] = "[RunData]\r\nNewOK=0\r\nCurrentVer=1.0\r\nNeedRun=0\r\n" + more;
  }
  static std::string List(std::uint64_t serial, const std::string& releaseLines = "") {
    // releaseLines stand before [Files] and so fall into [Release]. The size 10 in the last line
    // is the length of "program v2", the body that Serve holds ready for a.exe.
    return "[RunData]\r\nTitleStr=Browser\r\nNewVer=2.0\r\nURL=http://h/u/\r\nRunFile=a.exe\r\n"
           "UpdateFileList=a.exe\r\nDeleteFileList=a.exe\r\n[Release]\r\nProduct=browser\r\nSerial=" +
           std::to_string(serial) + "\r\nExpires=4102444800\r\n" + releaseLines +
           "[Files]\r\na.exe=10,4e6748d62e051a3e301b91961e8f25665051a557dc06e25524ee0375dcef0cb3\r\n";
  }
  // One signature per list (each signing draws anew), so that a list's signature can be compared.
  const std::string& Signed(const std::string& list) {
    // The reference stays valid while further lists are signed, as std::map does not move its
    // elements.
    auto& signature = signatures[list];
    if (signature.empty()) signature = FormatListSignature(signing->SignP256(key, list));
    return signature;
  }
  // The order is that of the requests: the list, its signature, then the program.
  void Serve(const std::string& list) { network.answers = {Ok(list), Ok(Signed(list)), Ok("program v2")}; }
  void StartWithBucket(std::optional<std::uint32_t> bucket) {
    // Dropping the file forgets the recorded serial too, so a test can go back to a lower serial;
    // with nullopt the run finds no state at all. Start alone keeps serial and bucket from the run
    // before.
    system.files.erase(kStatePath);
    if (bucket) system.files[kStatePath] = FormatReleaseState({}, bucket);
    Start();
  }
  void Start() {
    // Clears what the run before left in memory, so that the checks see this run alone. The files
    // in system and the count in random.draws carry over.
    network.sent.clear();
    window.boxes.clear();
    window.endRequested = false;
    state = {};
    RunStartup(
        {"http://h/update/updatelist.txt", "http://h/home", {PublicKeyToPem(key.publicKey)}, "browser"},
        state, system, window, downloader, *crypto, random);
  }
  static std::string Ok(const std::string& body) {
    return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
           "\r\nConnection: close\r\n\r\n" + body;
  }
  // Told it is up to date: the plain box, the end, the list and signature in the program folder as they were,
  // and nothing asked of the server beyond the list and its signature.
  void ExpectUpToDate(const std::string& installedList, const std::string& installedSignature) {
    // ASSERT, because boxes[0] is read next; a failure here leaves this helper only, and the
    // calling test goes on.
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, CatalogueText(Language::SimplifiedChinese, TextId::AlreadyUpToDate));
    EXPECT_EQ(window.boxes[0].icon, BoxIcon::Information);
    EXPECT_TRUE(window.endRequested);
    EXPECT_FALSE(state.List.has_value());
    EXPECT_EQ(system.files[kListPath], installedList);
    // A file that is not there reads as "", which is how a caller says that no signature is
    // installed.
    EXPECT_EQ(system.files[kSignaturePath], installedSignature);
    // Holds also when the run before had staged a list: that copy must be gone by the end of this
    // run.
    EXPECT_FALSE(system.FileExists(kFetchedPath));
    EXPECT_FALSE(system.FileExists(std::string(kFetchedPath) + ".sig"));
    EXPECT_EQ(Requests().size(), 2u);
  }
  void ExpectTaken(const std::string& list) {
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_FALSE(window.endRequested);
    ASSERT_TRUE(state.List.has_value());
    // Taken: it waits in the staging folder, with its signature, for the install to put it in place.
    EXPECT_EQ(system.files[kFetchedPath], list);
    EXPECT_EQ(system.files[std::string(kFetchedPath) + ".sig"], Signed(list))
        << "a signature of the taken list";
  }
  std::uint64_t RecordedSerial() {
    const auto recorded = ParseReleaseState(system.files[kStatePath]);
    // The record is kept per product, under the name that List writes and Start passes; 0 stands
    // for no readable state or no entry.
    return recorded && recorded->count("browser") ? recorded->at("browser").serial : 0;
  }

  // Has to be declared before key, whose initialiser uses it.
  std::unique_ptr<Signing> signing = NewSystemSigning();
  P256PrivateKey key = signing->NewP256Key();
  std::map<std::string, std::string> signatures;
  UpdaterState state;
  testing::FakeRandom random;
};

TEST_F(RolloutStartupTest, AMachineTakesTheReleaseOnlyInsideTheShare) {
  // Three days of seven are 300 / 7 = 42.86, cut to 42, so bucket 41 is the last one inside and
  // bucket 42 the first outside.
  const std::string ramp =
      "RolloutStart=" + std::to_string(system.now - 3 * kDay) + "\r\nRolloutDays=7\r\n";  // 42 % now
  const struct {
    std::string releaseLines;
    std::uint32_t bucket;
    bool takes;
  } cases[] = {
      {"Rollout=5\r\n", 4, true},
      {"Rollout=5\r\n", 5, false},
      {"Rollout=0\r\n", 0, false},
      {"Rollout=100\r\n", 99, true},
      {ramp, 41, true},
      {ramp, 42, false},
      {"", 99, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.releaseLines + " bucket " + std::to_string(c.bucket));
    system.files[kListPath] = "an old list";
    system.files[kSignaturePath] = "its signature";
    const std::string list = List(100, c.releaseLines);
    Serve(list);
    // Each case can serve serial 100 again because the state file is written afresh with nothing
    // but the bucket.
    StartWithBucket(c.bucket);
    if (c.takes) {
      ExpectTaken(list);
    } else {
      ExpectUpToDate("an old list", "its signature");
    }
    // Either way the serial is recorded and the bucket kept.
    RolloutBucket bucket;
    EXPECT_TRUE(ParseReleaseState(system.files[kStatePath], &bucket));
    EXPECT_EQ(bucket, c.bucket);
    EXPECT_EQ(RecordedSerial(), 100u);
  }
  // The bucket came from the state file in each case, so none had to be drawn.
  EXPECT_EQ(random.draws, 0);
}

TEST_F(RolloutStartupTest, AnAutomaticRunOutsideTheShareOnlyLogsIt) {
  const char kLog[] = "C:\\App\\Update\\update.log";
  // The fixed time stamp makes the whole log line comparable. logFile must outlive scope, and does
  // by being declared first.
  SupportLogFile logFile(system, kLog, [] { return std::string("T"); });
  LogScope scope(logFile);
  Control("AutoUpdate=1\r\n");
  Serve(List(100, "Rollout=5\r\n"));
  // Bucket 50 is outside a share of 5. With AutoUpdate=1 the run ends without the box that
  // ExpectUpToDate insists on, hence the separate checks.
  StartWithBucket(50);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(window.endRequested);
  EXPECT_EQ(system.files[kListPath], "an old list");
  EXPECT_EQ(Requests().size(), 2u);
  EXPECT_NE(
      system.files[kLog].find("T start-up: already up to date; nothing fetched, stopped or installed\r\n"),
      std::string::npos)
      << system.files[kLog];
}

TEST_F(RolloutStartupTest, TheBucketIsDrawnOnceAndKept) {
  // The 7 is there to expose a second draw: it would be inside the later share of 30 and the
  // release would be taken, while the kept 42 is inside 50 but outside 30.
  random.numbers = {42, 7};
  Serve(List(100, "Rollout=50\r\n"));
  StartWithBucket(std::nullopt);
  ExpectTaken(List(100, "Rollout=50\r\n"));
  Serve(List(101, "Rollout=30\r\n"));
  Start();
  ExpectUpToDate("an old list", "");  // the taken list was never installed
  EXPECT_EQ(random.draws, 1);
  RolloutBucket bucket;
  ASSERT_TRUE(ParseReleaseState(system.files[kStatePath], &bucket));
  EXPECT_EQ(bucket, 42u);
  // A release for everybody needs no bucket: a machine without one draws none.
  Serve(List(102));
  // This drops the kept 42, so a new draw would show in the count.
  StartWithBucket(std::nullopt);
  EXPECT_EQ(random.draws, 1);
  EXPECT_EQ(system.files[kStatePath].find("rollout bucket"), std::string::npos);
}

// The halt: the same release again with a higher serial and Rollout=0. A machine that had not taken it waits,
// and the list from before the halt cannot be played back to it; a later ramp reaches it.
TEST_F(RolloutStartupTest, AHaltedReleaseStaysHaltedUntilALaterRamp) {
  system.files[kSignaturePath] = "its signature";
  Serve(List(100, "Rollout=10\r\n"));
  StartWithBucket(30);
  ExpectUpToDate("an old list", "its signature");
  Serve(List(101, "Rollout=0\r\n"));
  // Start and not StartWithBucket, as the recorded serial must survive from run to run.
  Start();
  ExpectUpToDate("an old list", "its signature");
  // Recorded although the release was not taken. This is what makes serial 100 older in the next
  // run, where bucket 30 would otherwise be inside the share of 50.
  EXPECT_EQ(RecordedSerial(), 101u);
  Serve(List(100, "Rollout=50\r\n"));  // the pre-halt list with a share that would reach bucket 30
  Start();
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, DownloadErrorText(LoggedText(TextId::ListOlder)));
  // Passes both tests: 102 is above the recorded 101, and bucket 30 is below 50.
  Serve(List(102, "Rollout=50\r\n"));
  Start();
  ExpectTaken(List(102, "Rollout=50\r\n"));

  // A machine that took the release before the halt keeps it.
  const std::string taken = List(100, "Rollout=10\r\n");
  system.files[kListPath] = taken;
  system.files[kSignaturePath] = Signed(taken);
  const std::string signature = system.files[kSignaturePath];
  Serve(List(101, "Rollout=0\r\n"));
  // The state starts anew here: with the 102 recorded above, serial 101 would be refused as older.
  // Bucket 5 was inside the installed list's 10 % and is outside 0 %.
  StartWithBucket(5);
  ExpectUpToDate(taken, signature);
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "program v1");
}

// The release listed is the one installed (its serial is the installed list's): nothing more is fetched,
// and nothing in the program folder changes; a higher serial is taken.
TEST_F(RolloutStartupTest, TheInstalledReleaseIsUpToDate) {
  const std::string installed = List(100);
  // The installed list is tried as served and with NeedRun written back into it. The signature is
  // that of the served text both times, so start-up has to accept the rewritten copy under it.
  for (const std::string& onDisk : {installed, WithNeedRunWrittenBack(installed)}) {
    system.files[kListPath] = onDisk;
    system.files[kSignaturePath] = Signed(installed);
    const std::string signature = system.files[kSignaturePath];
    Serve(installed);
    StartWithBucket(std::nullopt);
    ExpectUpToDate(onDisk, signature);
  }
  // An installed list that no key signed says nothing of what is installed.
  system.files[kSignaturePath] = "not a signature";
  Serve(installed);
  // The state still holds serial 100 from the loop: a serial equal to the recorded one is not
  // refused as older. Without a valid signature on the installed list, the same release is
  // therefore taken again.
  Start();
  ExpectTaken(installed);
  Serve(List(101));
  Start();
  ExpectTaken(List(101));
}

TEST_F(RolloutStartupTest, EachChannelHasItsOwnList) {
  // The lists are properly signed in all these cases, so a refusal rests on the channel alone. It
  // works in both directions: a beta machine refuses a list without a channel, and a machine
  // without a channel refuses beta's.
  const struct {
    const char* control;
    std::string served;
    const char* listRequest;
    const char* refusal;
  } cases[] = {
      {"Channel=beta\r\n", List(100, "Channel=beta\r\n"), "GET /update/updatelist.beta.txt", nullptr},
      {"Channel=\r\n", List(100), "GET /update/updatelist.txt", nullptr},
      {"Channel=beta\r\n", List(100), "GET /update/updatelist.beta.txt",
       LoggedText(TextId::ListOtherChannel)},
      {"", List(100, "Channel=beta\r\n"), "GET /update/updatelist.txt", LoggedText(TextId::ListOtherChannel)},
      {"Channel=nightly\r\n", List(100, "Channel=beta\r\n"), "GET /update/updatelist.nightly.txt",
       LoggedText(TextId::ListOtherChannel)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.control) + c.served);
    system.files[kListPath] = "an old list";
    system.files.erase(kSignaturePath);
    Control(c.control);
    Serve(c.served);
    // No state file exists at the start, so finding none after a refusal shows that a list of
    // another channel does not get its serial recorded.
    StartWithBucket(std::nullopt);
    // Both requests go to the channel's own address, and the signature is fetched even for a list
    // that is then refused.
    EXPECT_EQ(Requests(), (std::vector<std::string>{std::string(c.listRequest) + " HTTP/1.1",
                                                    std::string(c.listRequest) + ".sig HTTP/1.1"}));
    if (c.refusal) {
      ASSERT_EQ(window.boxes.size(), 1u);
      EXPECT_EQ(window.boxes[0].text, DownloadErrorText(c.refusal));
      EXPECT_EQ(system.files[kListPath], "an old list");
      EXPECT_FALSE(system.FileExists(kFetchedPath));
      EXPECT_FALSE(system.FileExists(kStatePath));
    } else {
      ExpectTaken(c.served);
    }
  }
}

TEST_F(RolloutStartupTest, AChannelThatIsNoNameEndsStartUp) {
  for (const char* channel : {"be.ta", "../x", "\xB2\xE2\xCA\xD4"}) {
    SCOPED_TRACE(channel);
    Control("Channel=" + std::string(channel) + "\r\n");
    Serve(List(100));
    Start();
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, DownloadErrorText(Reason(TextId::BadChannel, {channel})));
    EXPECT_TRUE(window.endRequested);
    // The name is checked before anything is sent, although Serve has a signed list ready.
    EXPECT_TRUE(network.sent.empty());
    EXPECT_EQ(system.files[kListPath], "an old list");
  }
}

}  // namespace
}  // namespace updater
