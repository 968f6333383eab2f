// Signed update lists and listed hashes, through start-up and the update run with the real download, the real
// HTTP client (over the in-memory network) and the platform's cryptography. The lists below were signed with
// two throw-away test keys by the openssl command line (`openssl dgst -sha256 -sign`); they are test data
// only.
#include <gtest/gtest.h>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/ini.h"
#include "base/support_log.h"
#include "bytes/crypto.h"
#include "bytes/file_hashes.h"
#include "bytes/list_signature.h"
#include "release/release_state.h"
#include "release/update_list.h"
#include "run/failure_box.h"
#include "run/startup.h"
#include "run/update_run.h"
#include "support/download_fixture.h"
#include "support/fake_network.h"
#include "support/fake_run_system.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeSystem;
using testing::FakeWindow;

// The publisher's key in these cases, and a second key (the publisher's backup, or an attacker's).
const char kPublisherKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAECAhA5yyU00ZwhhNIZRt5m2o52Ibk\n"
    "jSRpIOmzsLbXzNIYcR1hFFZCgdnodeUWlQNnLu8GjYdtcNJaJqGd3gM/xg==\n"
    "-----END PUBLIC KEY-----\n";
// The key behind kSignedByOtherKey. That signature is refused when only kPublisherKey is built in
// and taken when both are.
const char kSecondKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEbMEEwnzLMCqwWnu70hUpxeimZInR\n"
    "RogwOjksxk0o5Yu5inCW6FCAIIhSzObqoZUDvzrOE0gAxbF+hMw/yI8wtg==\n"
    "-----END PUBLIC KEY-----\n";

// A root key, and a release key made after the publisher's was stolen (with their lists below).
const char kRootKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEge+LiEUPmP6ePKOoz8dcmEc4iJfY\n"
    "JuOBx4KW61K2PNok5zHiktcy8A8SQWr1jbGXpUrngrQX/QHLI5rq0lxQPg==\n"
    "-----END PUBLIC KEY-----\n";
// Takes over once the publisher's key is revoked; kEpochOneByNewKey was made with it.
const char kNewReleaseKey[] =
    "-----BEGIN PUBLIC KEY-----\n"
    "MFkwEwYHKoZIzj0CAQYIKoZIzj0DAQcDQgAEnw3LgbR/d3qWqF5gobEVi70ERCi0\n"
    "AgYTsGc47S6WTnLWCacE6TTtqzW9PGlEtQ0idp0icKTZ+81gBWw5aA0ikw==\n"
    "-----END PUBLIC KEY-----\n";
// kPublisherKey's fingerprint, by `openssl pkey -pubin -outform DER | sha256sum`.
const char kPublisherFingerprint[] = "84d9e3c96f1c571e0b87fa9f44c0826b24fd7fe5fb97775ff5f93077963b0d86";

// Has to equal the Product line in kRelease, or each list here would be refused as another
// product's.
const char kProduct[] = "browser";
// The same number stands as Expires in the signed lists. A case below sets the clock to exactly
// this second, and the list already counts as expired then.
const std::int64_t kExpires = 4102444800;  // 2100-01-01
// The two bodies are 10 and 12 bytes long, the sizes in the [Files] lines below. A new body needs
// a new size, a new hash and then new signatures.
const char kFileA[] = "program v2";
const char kFileB[] = "library v2\r\n";
// Part of the signed bytes, line ends included: changing one character here makes the signatures
// below wrong. The URL and the names in UpdateFileList together give the requests, such as
// /u/a.exe.
const char kRunData[] =
    "[RunData]\r\nTitleStr=Browser\r\nNewVer=2.0\r\nURL=http://h/u/\r\nRunFile=a.exe\r\n"
    "UpdateFileList=a.exe,b.dll\r\nDeleteFileList=a.exe,b.dll\r\n";
const char kRelease[] = "[Release]\r\nProduct=browser\r\nSerial=100\r\nExpires=4102444800\r\n";
// The two [Files] lines are separate strings so that a list can be made with no hash for b.dll.
const char kFilesA[] =
    "[Files]\r\na.exe=10,4e6748d62e051a3e301b91961e8f25665051a557dc06e25524ee0375dcef0cb3\r\n";
const char kFileLineB[] = "b.dll=12,8cf33a87720f4dcea75f621cd176c81f3f46d1813b14e1b79f77cc9cae7ab0ca\r\n";
const std::string kList = std::string(kRunData) + kRelease + kFilesA + kFileLineB;
// Has the same serial, 100, as kList but other bytes. That also makes it the sample for two
// different lists under one serial.
const std::string kListWithoutHashB = std::string(kRunData) + kRelease + kFilesA;
const std::string kListWithoutRelease = std::string(kRunData) + kFilesA + kFileLineB;
// The way back: epoch 1 at a lower serial, the publisher's key revoked; then the new key's list in epoch 1.
const std::string kRecoveryList =
    std::string(kRunData) +
    "[Release]\r\nProduct=browser\r\nSerial=100\r\nExpires=4102444800\r\nEpoch=1\r\n"
    "RevokeKeys=" +
    kPublisherFingerprint + "\r\n" + kFilesA + kFileLineB;
// Has no RevokeKeys line. If the old key is still refused after this list, the revocation must
// have come from the recorded state.
const std::string kEpochOneList =
    std::string(kRunData) +
    "[Release]\r\nProduct=browser\r\nSerial=101\r\nExpires=4102444800\r\nEpoch=1\r\n" + kFilesA + kFileLineB;

// Two lines, the algorithm's name and then the base64 signature, each ended by CR LF.
// FormatListSignature has to give back exactly these bytes.
std::string SignatureFile(const char* base64) {
  return "ECDSA-P256-SHA256\r\n" + std::string(base64) + "\r\n";
}
// Signs kList, and kList alone. The next one covers the same bytes with the second key.
const std::string kSignedByPublisher = SignatureFile(
    "MEUCIQC0jEHMmYJSWYm/x9F0QfX4arQCyc6amRUm6eod9TJ8iwIgCNQRiJZe6p2ZBa6VtzWmQnD0M0/h4aqCrPfpWFI+fTU=");
const std::string kSignedByOtherKey = SignatureFile(
    "MEUCIDkr8KeGDwqKYhBH7uXaIz73P79Ek2yngqodgNJd1UMXAiEAvuHJGTApYcjhMWPHFqV9Kv1udRsZysYSTR/JtMOHWcE=");
// A valid signature by the publisher's key, but over kListWithoutHashB. Next to kList it serves as
// the signature of another list.
const std::string kWithoutHashBSigned = SignatureFile(
    "MEUCIFy8ZwMLEaMbdP+1xpbwIa6ZkuY/gJQcrKkViB4N7Z7nAiEAiKRkoJQE4XJvmlVyoymwKhDDfbuN6yIQ5ZbdUlTSFm4=");
// This and the next cover the same bytes, kRecoveryList. They differ only in the key, so a
// different outcome can come only from the root key rule.
const std::string kRecoveryByRootKey = SignatureFile(
    "MEUCIHU7bg51nPaQX0u4c0dz8ahSOewSka/8tfGiyjoD02CNAiEA/Tg7eYm9nn55HvwRfULRPjOBBAMaBtex3q+KrcpAOJw=");
const std::string kRecoveryByReleaseKey = SignatureFile(
    "MEUCIQDHnr/CdyBiqSWmrx77KYDaoI6JBUrQkfY6EoHkEmIaawIgA6N0Z5L7yvqwkeZwMU7fZSX2zHPYrBaTvBGHr38J6bE=");
const std::string kEpochOneByNewKey = SignatureFile(
    "MEYCIQDCsQGN1LNDf2LnpIxk6Aq8qG6FItzEOHzF53PSCy7v2QIhAPSo/KQt4YQDY9C1H9g9jByWwqpK7V+ZtWp5OY9qi2S9");
// Signs kListWithoutRelease with the publisher's key, so that list is refused for lacking a
// release section and not for its signature.
const std::string kWithoutReleaseSigned = SignatureFile(
    "MEUCIQDRLaA8vdpT5MXlXclFo499ZOQpCtdSgLPFdZBF1jwhhQIgMpCF+uifjtz7rmG/1O4QqR7726OI+TgHgBZZkWibKHc=");

// The signature is asked for at this address with ".sig" added, and is stored beside the list
// under the same ending.
const char kListUrl[] = "http://h/update/updatelist.txt";
const char kListPath[] = "C:\\App\\update.txt";
const char kSignaturePath[] = "C:\\App\\update.txt.sig";
const char kStatePath[] = "C:\\App\\Update\\release.state";
// A fetched list waits here, with its signature, until its files are installed.
const char kFetchedPath[] = "C:\\App\\Update\\fetched-list.txt";

// "Connection: close" makes the client open a new connection for its next request, unlike an
// answer that lets it keep the old one.
std::string Ok(const std::string& body) {
  return "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}
const char kNotFound[] = "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";

// Flips the lowest bit of one byte, so the length stays the same and a size check cannot notice.
// At position 3 "program v2" becomes "profram v2". The position must lie inside the text.
std::string AlteredByOneByte(std::string text, std::size_t at) {
  text[at] = static_cast<char>(text[at] ^ 0x01);
  return text;
}

// With the flag set the worker has finished when Start() returns, so a test can check the results
// on the next line. A function is used so that the fixture's member can be initialised with the
// flag already on.
testing::FakeRunSystem WorkerAtOnce(FakeSystem& system) {
  testing::FakeRunSystem runSystem(system);
  runSystem.runWorkerAtOnce = true;
  return runSystem;
}

class PublishingTest : public testing::DownloadFixture {
 protected:
  // A machine that has not taken the list: a list left installed by an earlier start would be the release
  // listed, and the machine up to date.
  void SetUp() override {
    // NewOK=0 makes start-up fetch the list. Tests that want the list in the program folder to be
    // used write NewOK=1 instead.
    system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=0\r\nCurrentVer=1.0\r\nNeedRun=0\r\n";
    system.files["C:\\App\\a.exe"] = "program v1";
    system.files["C:\\App\\b.dll"] = "library v1";
    system.files.erase(kListPath);
    system.files.erase(kSignaturePath);
  }
  // Runs start-up with the fixture's state and does not clear it first, so a test that starts
  // twice assigns state = {} in between. Root keys come from the rootKeys member, which has to be
  // filled before the call.
  void Start(std::vector<std::string> keys = {kPublisherKey}, const std::string& product = kProduct) {
    RunStartup({kListUrl, "http://h/home", std::move(keys), product, rootKeys}, state, system, window,
               downloader, *crypto, random);
  }
  // Works on what Start() left in state, so it comes second. The run object may end with this
  // function because the worker has already finished by then.
  void RunUpdate() {
    UpdateRun run(state, system, runSystem, window, downloader, *crypto);
    run.Start();
  }
  // Counts every box since the last clear, so loops empty window.boxes first. A failed ASSERT
  // leaves only this helper and not the test that called it.
  void ExpectOneBoxSaying(const std::string& message) {
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, DownloadErrorText(message));
    EXPECT_EQ(window.boxes[0].icon, BoxIcon::Error);
  }
  // Compares with the contents that SetUp() wrote, and checks that the window stays open after a
  // failed run.
  void ExpectNothingInstalled() {
    EXPECT_EQ(system.files["C:\\App\\a.exe"], "program v1");
    EXPECT_EQ(system.files["C:\\App\\b.dll"], "library v1");
    EXPECT_FALSE(window.closed);
  }

  testing::FakeRunSystem runSystem = WorkerAtOnce(system);
  UpdaterState state;
  std::vector<std::string> rootKeys;
  testing::FakeRandom random;
};

TEST_F(PublishingTest, SignedListAndMatchingFilesAreInstalled) {
  // The answers are used in the order of the requests: list, signature, then the files as listed.
  network.answers = {Ok(kList), Ok(kSignedByPublisher), Ok(kFileA), Ok(kFileB)};
  Start();
  // After start-up the list only waits in the Update folder. It reaches the program folder
  // together with its files, so a run that breaks off cannot leave a list claiming a release that
  // is not installed.
  EXPECT_EQ(system.files[kFetchedPath], kList);
  EXPECT_EQ(system.files[std::string(kFetchedPath) + ".sig"], kSignedByPublisher);
  EXPECT_FALSE(system.FileExists(kListPath));
  EXPECT_TRUE(state.ListSigned);
  EXPECT_EQ(state.List->listedFiles.size(), 2u);
  RunUpdate();
  EXPECT_TRUE(window.boxes.size() == 1 && window.boxes[0].icon == BoxIcon::Information);  // the success box
  // The run has moved the list and its signature into place as a pair. The next start needs both
  // to check the list again.
  EXPECT_EQ(system.files[kListPath], kList);
  EXPECT_EQ(system.files["C:\\App\\update.txt.sig"], kSignedByPublisher);
  EXPECT_FALSE(system.FileExists(kFetchedPath));
  EXPECT_EQ(system.files["C:\\App\\a.exe"], kFileA);
  EXPECT_EQ(system.files["C:\\App\\b.dll"], kFileB);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /update/updatelist.txt HTTP/1.1",
                                                  "GET /update/updatelist.txt.sig HTTP/1.1",
                                                  "GET /u/a.exe HTTP/1.1", "GET /u/b.dll HTTP/1.1"}));
}

TEST_F(PublishingTest, RefusedListsNeverTakeThePlaceOfTheList) {
  // The first position, 30, turns "NewVer" into "NdwVer". The second is the last digit of b.dll's
  // hash: "a" becomes a character that is no hex digit, yet the message is still about the
  // signature, since that is judged before the list's contents.
  const struct {
    const char* name;
    std::string list;
    std::string signatureAnswer;
    // Null where the text cannot be a fixed one: that message also quotes the server's status
    // line.
    const char* message;
  } cases[] = {
      {"altered by one byte", AlteredByOneByte(kList, 30), Ok(kSignedByPublisher),
       LoggedText(TextId::ListBadSignature)},
      {"hash altered", AlteredByOneByte(kList, kList.size() - 3), Ok(kSignedByPublisher),
       LoggedText(TextId::ListBadSignature)},
      {"signed with another key", kList, Ok(kSignedByOtherKey), LoggedText(TextId::ListBadSignature)},
      {"signature of another list", kList, Ok(kWithoutHashBSigned), LoggedText(TextId::ListBadSignature)},
      {"no signature file", kList, kNotFound, nullptr},
      {"not a signature file", kList, Ok("<html>moved</html>"), LoggedText(TextId::ListUnsigned)},
      {"signature cut short", kList, Ok(std::string(kSignedByPublisher).substr(0, 40)),
       LoggedText(TextId::ListUnsigned)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Something has to be there to lose. The checks below show that a refused list leaves the
    // earlier one as it was.
    system.files[kListPath] = "an old list";
    window.boxes.clear();
    network.answers = {Ok(c.list), c.signatureAnswer};
    state = {};
    Start();
    EXPECT_EQ(system.files[kListPath], "an old list");
    EXPECT_FALSE(system.FileExists(kFetchedPath));
    EXPECT_FALSE(system.FileExists(std::string(kFetchedPath) + ".sig"));
    // The list is first written under this temporary name, which has to be gone after a refusal
    // too.
    EXPECT_FALSE(system.FileExists(std::string(kFetchedPath) + ".new~"));
    ASSERT_EQ(window.boxes.size(), 1u);
    if (c.message != nullptr) {
      EXPECT_EQ(window.boxes[0].text, DownloadErrorText(c.message));
    } else {
      // A missing signature reads as an unsigned list, with the server's answer added after two
      // carriage returns.
      EXPECT_EQ(window.boxes[0].text,
                DownloadErrorText(
                    std::string(LoggedText(TextId::ListUnsigned)) + "\r\r" +
                    "\xB7\xFE\xCE\xF1\xC6\xF7\xB7\xB5\xBB\xD8 HTTP/1.1 404 Not Found"));  // 服务器返回 ...
    }
    // Start-up ended as after a failed fetch: nothing of the list was read.
    EXPECT_FALSE(state.List.has_value());
  }
}

TEST_F(PublishingTest, AListAlreadyPresentIsCheckedTheSameWay) {
  // NewOK=1 asks for no fetch, so the list already in the program folder is used. It needs the
  // same signature as one that was fetched.
  system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=1\r\n";
  system.files[kListPath] = kList;
  system.files["C:\\App\\update.txt.sig"] = kSignedByPublisher;
  Start();
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(state.List->updateFiles, (TextList{"a.exe", "b.dll"}));
  // Nothing is sent at all: the signature is read from the disk as well.
  EXPECT_TRUE(network.sent.empty());

  // Position 12 turns "TitleStr" into "ThtleStr", a harmless change to the eye. The second pair
  // leaves the list whole and signs it with a key that is not built in.
  for (const auto& [list, signature] :
       {std::pair<std::string, std::string>{AlteredByOneByte(kList, 12), kSignedByPublisher},
        {kList, kSignedByOtherKey}}) {
    system.files[kListPath] = list;
    system.files["C:\\App\\update.txt.sig"] = signature;
    window.boxes.clear();
    state = {};
    Start();
    ExpectOneBoxSaying(LoggedText(TextId::ListBadSignature));
    EXPECT_FALSE(state.List.has_value());
  }
  // After a run the list carries NeedRun=0, written back by the updater itself: still the publisher's list.
  system.files[kListPath] = kList;
  system.files["C:\\App\\update.txt.sig"] = kSignedByPublisher;
  system.files[kListPath] = WithNeedRunWrittenBack(kList);
  // Guards the case itself: if the helper changed nothing, the start below would only repeat the
  // first one.
  ASSERT_NE(system.files[kListPath], kList);
  window.boxes.clear();
  state = {};
  Start();
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_EQ(state.List->updateFiles, (TextList{"a.exe", "b.dll"}));
  // Anything else written there is not.
  system.files[kListPath] = IniWrite(system.files[kListPath], "RunData", "NewVer", "9.9");
  // The boxes need no clearing here, since the start before this one showed none.
  state = {};
  Start();
  ExpectOneBoxSaying(LoggedText(TextId::ListBadSignature));

  // The list is whole but its signature file is gone. It counts as unsigned, and start-up does not
  // try to fetch the signature.
  system.files[kListPath] = kList;
  system.files.erase("C:\\App\\update.txt.sig");
  window.boxes.clear();
  state = {};
  Start();
  ExpectOneBoxSaying(LoggedText(TextId::ListUnsigned));
  EXPECT_TRUE(network.sent.empty());
}

TEST_F(PublishingTest, FilesThatDoNotMatchTheListEndTheRunWithNothingInstalled) {
  // The first case keeps the size, so only the hash can tell. The others change the length: 13, 5
  // and 0 bytes in place of 12.
  const struct {
    const char* name;
    std::string a;
    std::string b;
    const char* named;
  } cases[] = {
      {"a altered by one byte", AlteredByOneByte(kFileA, 3), kFileB, "a.exe"},
      {"b one byte longer", kFileA, std::string(kFileB) + "x", "b.dll"},
      {"b cut short", kFileA, std::string(kFileB).substr(0, 5), "b.dll"},
      {"b empty", kFileA, "", "b.dll"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Puts the old program files back, but leaves the recorded release state alone. That does no
    // harm, as the same bytes under serial 100 are accepted again.
    SetUp();
    window = FakeWindow();
    state = {};
    // A b.dll staged in an earlier pass must not be what the last check of this pass finds.
    system.files.erase("C:\\App\\Update\\b.dll");
    network.answers = {Ok(kList), Ok(kSignedByPublisher), Ok(c.a), Ok(c.b)};
    Start();
    RunUpdate();
    ExpectOneBoxSaying(Reason(TextId::FileAltered, {c.named}));
    // Holds for both files, even when a.exe arrived whole and only b.dll was wrong: no file is put
    // in place until all of them match.
    ExpectNothingInstalled();
    // The staged copy of the refused file is not the refused body either.
    EXPECT_FALSE(system.FileExists(std::string("C:\\App\\Update\\") + c.named));
  }
}

TEST_F(PublishingTest, AFileWithoutAHashInASignedListIsNotFetched) {
  // Answers for the files are ready, so a fetch would succeed and show up in Requests(). The
  // refusal has to come before the first file, including a.exe, which does have its hash.
  network.answers = {Ok(kListWithoutHashB), Ok(kWithoutHashBSigned), Ok(kFileA), Ok(kFileB)};
  Start();
  ASSERT_TRUE(state.ListSigned);
  RunUpdate();
  ExpectOneBoxSaying(Reason(TextId::FileWithoutHash, {"b.dll"}));
  ExpectNothingInstalled();
  EXPECT_EQ(Requests().size(), 2u);  // the list and its signature only
}

TEST_F(PublishingTest, UnchangedFilesDoNotTravelButTheBarsMoveAsIfTheyHad) {
  // Picks the whole bar's steps out of the window's log in order, so two runs can be compared step
  // by step.
  auto wholePositions = [this] {
    std::vector<std::string> steps;
    for (const auto& entry : window.log) {
      if (entry.rfind("WholeBar", 0) == 0) steps.push_back(entry);
    }
    return steps;
  };
  network.answers = {Ok(kList), Ok(kSignedByPublisher), Ok(kFileA), Ok(kFileB)};
  Start();
  RunUpdate();
  const auto fullRun = wholePositions();

  SetUp();
  // The hash of the installed file now equals the listed one, which is how the run knows that it
  // need not be fetched.
  system.files["C:\\App\\a.exe"] = kFileA;  // already the new version
  // Without this the copies made by the first run would be counted by the checks below.
  system.log.clear();
  network.sent.clear();
  window = FakeWindow();
  state = {};
  // There is no answer for a.exe. If it were requested after all, it would get b.dll's body and
  // fail its hash.
  network.answers = {Ok(kList), Ok(kSignedByPublisher), Ok(kFileB)};
  Start();
  RunUpdate();
  EXPECT_EQ(Requests(),
            (std::vector<std::string>{"GET /update/updatelist.txt HTTP/1.1",
                                      "GET /update/updatelist.txt.sig HTTP/1.1", "GET /u/b.dll HTTP/1.1"}));
  EXPECT_EQ(system.files["C:\\App\\a.exe"], kFileA);
  EXPECT_EQ(system.files["C:\\App\\b.dll"], kFileB);
  EXPECT_EQ(
      std::count(system.log.begin(), system.log.end(), "Copy C:\\App\\Update\\a.exe > C:\\App\\a.exe.new~"),
      0);
  EXPECT_EQ(
      std::count(system.log.begin(), system.log.end(), "Copy C:\\App\\Update\\b.dll > C:\\App\\b.dll.new~"),
      1);
  // The same steps in the same order as when both files travelled, so the skipped file still moves
  // the bar by its share.
  EXPECT_EQ(wholePositions(), fullRun);
}

// Every listed file already installed as listed: the user hears so, and nothing is stopped or written.
TEST_F(PublishingTest, AMachineThatHasEveryListedFileIsToldItIsUpToDate) {
  system.files["C:\\App\\a.exe"] = kFileA;
  system.files["C:\\App\\b.dll"] = kFileB;
  // A running a.exe is what an install would have to close or end first. Here it must be left
  // alone.
  runSystem.processes = {{7, "a.exe"}};
  network.answers = {Ok(kList), Ok(kSignedByPublisher)};
  Start();
  // Copied after Start(), because start-up itself writes the fetched list and the release state.
  // What follows must add nothing to that.
  const auto before = system.files;
  system.log.clear();
  RunUpdate();
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /update/updatelist.txt HTTP/1.1",
                                                  "GET /update/updatelist.txt.sig HTTP/1.1"}));
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, CatalogueText(Language::SimplifiedChinese, TextId::AlreadyUpToDate));
  EXPECT_EQ(window.boxes[0].icon, BoxIcon::Information);
  EXPECT_TRUE(runSystem.windowsClosed.empty());
  EXPECT_TRUE(runSystem.terminated.empty());
  EXPECT_TRUE(runSystem.started.empty());
  EXPECT_EQ(system.files, before);
  EXPECT_TRUE(window.closed);
}

TEST_F(PublishingTest, WithoutAKeyAListWithHashesBehavesAsBefore) {
  // There is no answer for a signature: without a built-in key the client does not ask for one.
  network.answers = {Ok(kList), Ok(kFileA), Ok(kFileB)};
  Start({});
  EXPECT_FALSE(state.ListSigned);
  EXPECT_FALSE(system.FileExists("C:\\App\\update.txt.sig"));
  RunUpdate();
  EXPECT_EQ(system.files["C:\\App\\a.exe"], kFileA);
  EXPECT_EQ(system.files["C:\\App\\b.dll"], kFileB);
  EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /update/updatelist.txt HTTP/1.1",
                                                  "GET /u/a.exe HTTP/1.1", "GET /u/b.dll HTTP/1.1"}));
}

// A list signed with the backup key is taken by a build that carries both keys: the way keys are rotated.
TEST_F(PublishingTest, AListSignedWithAnyBuiltInKeyIsTaken) {
  network.answers = {Ok(kList), Ok(kSignedByOtherKey)};
  // The list carries the signature of the second key. With the first key alone, the same pair is
  // refused as "signed with another key" above.
  Start({kPublisherKey, kSecondKey});
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(state.ListSigned);
  EXPECT_EQ(system.files[kFetchedPath], kList);
}

// The accepted serial is recorded; the same list fetched again is still taken, and so is the first list
// after a state file that cannot be read or is not ours (the log says so).
TEST_F(PublishingTest, TheReleaseStateRecordsEachAcceptedList) {
  const char kLog[] = "C:\\App\\Update\\update.log";
  // The clock gives "T" each time, so whole log lines can be compared.
  SupportLogFile logFile(system, kLog, [] { return std::string("T"); });
  LogScope scope(logFile);
  // What is kept for each product is the serial and the hash of the list's bytes. The hash is what
  // separates the same list fetched again from another list with the same serial.
  const std::string recorded = FormatReleaseState({{kProduct, {100, Sha256Of(*crypto, kList)}}});
  // The order counts: the first pass finds no state file, the second finds the one the first
  // wrote, and the last two spoil it.
  for (const char* stateBefore : {"", "same list again", "not ours", "unreadable"}) {
    SCOPED_TRACE(stateBefore);
    if (std::string(stateBefore) == "not ours") system.files[kStatePath] = "[RunData]\r\n";
    if (std::string(stateBefore) == "unreadable") system.unreadable.insert(kStatePath);
    system.files.erase(kListPath);  // not installed: the same list is judged by the state alone
    state = {};
    network.answers = {Ok(kList), Ok(kSignedByPublisher)};
    Start();
    EXPECT_TRUE(window.boxes.empty());
    ASSERT_TRUE(state.List.has_value());
    EXPECT_EQ(system.files[kStatePath], recorded);
    // Otherwise the mark would stay on the file after this pass.
    system.unreadable.clear();
  }
  // One log collects all four passes, so these checks say that each line appears, not in which
  // pass.
  const std::string log = system.files[kLog];
  for (const char* line : {"T release state: none yet\r\n", "T release: browser serial 100 accepted\r\n",
                           "T release state: C:\\App\\Update\\release.state is not a state file of ours; "
                           "treated as missing\r\n",
                           "T release state: C:\\App\\Update\\release.state cannot be read; treated as "
                           "missing\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
}

// No state on a fresh machine: the installed release's own signed list gives the floor (here: the served list
// has its serial with other bytes); an installed list that is unsigned, signed with another key or of another
// product gives none, and the served list is taken.
TEST_F(PublishingTest, AFreshMachineTakesItsFloorFromTheInstalledSignedList) {
  const struct {
    const char* name;
    std::string installed;
    std::optional<std::string> signature;
    // Whether the installed list sets a lowest acceptable release. If it does, the served list
    // below is refused.
    bool floor;
  } cases[] = {
      {"signed", kList, kSignedByPublisher, true},
      {"signed, NeedRun written back", WithNeedRunWrittenBack(kList), kSignedByPublisher, true},
      {"unsigned", kList, std::nullopt, false},
      {"another key's", kList, kSignedByOtherKey, false},
      {"without a release", kListWithoutRelease, kWithoutReleaseSigned, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each pass begins as a machine without a state file, although the pass before may have
    // written one.
    system.files.erase(kStatePath);
    system.files.erase(kSignaturePath);
    system.files[kListPath] = c.installed;
    if (c.signature) system.files[kSignaturePath] = *c.signature;
    window.boxes.clear();
    state = {};
    // This list is properly signed and has serial 100 too, but its bytes differ from kList.
    // Nothing but the floor can cause a refusal.
    network.answers = {Ok(kListWithoutHashB), Ok(kWithoutHashBSigned)};
    Start();
    if (c.floor) {
      ExpectOneBoxSaying(LoggedText(TextId::ListSameSerial));
      // The floor is written down even though the served list was refused. With NeedRun written
      // back the recorded hash is still that of kList, the bytes that were signed, and not of the
      // file on the disk.
      EXPECT_EQ(system.files[kStatePath], FormatReleaseState({{kProduct, {100, Sha256Of(*crypto, kList)}}}));
    } else {
      EXPECT_TRUE(window.boxes.empty());
      EXPECT_EQ(system.files[kFetchedPath], kListWithoutHashB);
    }
  }
}

// Rollback, freeze and wrong software: refused with the download's error box before anything else is
// fetched, and nothing of the refused list stays.
TEST_F(PublishingTest, RefusedReleasesNeverTakeThePlaceOfTheList) {
  // In the first case the recorded serial is 101 and the list brings 100. In the second the
  // serials are equal but the recorded hash belongs to another list.
  const Sha256Digest listHash = Sha256Of(*crypto, kList);
  const struct {
    const char* name;
    std::string list;
    std::string signature;
    std::string product;
    std::int64_t now;
    // The state file before the start; without a value there is none. Each list here has a good
    // signature, so the refusal has to come from the release rules.
    std::optional<ReleaseState> before;
    const char* message;
  } cases[] = {
      {"an older release replayed", kList, kSignedByPublisher, kProduct, system.now,
       ReleaseState{{kProduct, {101, listHash}}}, LoggedText(TextId::ListOlder)},
      {"the same serial with other bytes", kList, kSignedByPublisher, kProduct, system.now,
       ReleaseState{{kProduct, {100, Sha256Of(*crypto, kListWithoutHashB)}}},
       LoggedText(TextId::ListSameSerial)},
      {"expired", kList, kSignedByPublisher, kProduct, kExpires, std::nullopt,
       LoggedText(TextId::ListExpired)},
      {"another product's list", kList, kSignedByPublisher, "editor", system.now, std::nullopt,
       LoggedText(TextId::ListOtherProduct)},
      {"no release section", kListWithoutRelease, kWithoutReleaseSigned, kProduct, system.now, std::nullopt,
       LoggedText(TextId::ListWithoutRelease)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system.files[kListPath] = "an old list";
    system.files.erase(kStatePath);
    if (c.before) system.files[kStatePath] = FormatReleaseState(*c.before);
    // Set in each pass, since the expired case moves the clock to 2100. The table took its copy of
    // the ordinary time before the loop began.
    system.now = c.now;
    window.boxes.clear();
    network.sent.clear();
    // The files are on offer, but the requests checked below end with the signature.
    network.answers = {Ok(c.list), Ok(c.signature), Ok(kFileA), Ok(kFileB)};
    state = {};
    Start({kPublisherKey}, c.product);
    ExpectOneBoxSaying(c.message);
    EXPECT_EQ(Requests(), (std::vector<std::string>{"GET /update/updatelist.txt HTTP/1.1",
                                                    "GET /update/updatelist.txt.sig HTTP/1.1"}));
    EXPECT_EQ(system.files[kListPath], "an old list");
    EXPECT_FALSE(system.FileExists(kFetchedPath));
    EXPECT_FALSE(system.FileExists(kSignaturePath));
    // A refused list neither creates a state file nor changes the one that is there; otherwise a
    // refused release could move the serial.
    EXPECT_EQ(system.FileExists(kStatePath), c.before.has_value());
    if (c.before) {
      EXPECT_EQ(system.files[kStatePath], FormatReleaseState(*c.before));
    }
    EXPECT_FALSE(state.List.has_value());
  }
  // A list already present is held to the same state.
  system.files[kListPath] = kList;
  system.files[kSignaturePath] = kSignedByPublisher;
  // Serial 101 is recorded and the list in the folder has 100, so it is too old although its
  // signature is good and it was never fetched.
  system.files[kStatePath] = FormatReleaseState({{kProduct, {101, listHash}}});
  system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=1\r\n";
  // Brings the clock back before the list's Expires, so that age by serial is the only reason left
  // to refuse.
  system.now = 1'800'000'000;
  window.boxes.clear();
  network.sent.clear();
  state = {};
  Start();
  ExpectOneBoxSaying(LoggedText(TextId::ListOlder));
  EXPECT_TRUE(network.sent.empty());
}

// A thief's release key pushed the serial out of reach. A release key may not raise the epoch; the root
// key's list may, below that serial, and revokes the stolen key: its lists are refused from then on, and the
// new release key's lists of the epoch are taken.
TEST_F(PublishingTest, ARootKeysListRecoversFromAStolenReleaseKey) {
  rootKeys = {kRootKey};
  // Both release keys are built in from the start. The old one stops working through the
  // revocation, not by being taken out of the program.
  const std::vector<std::string> keys = {kPublisherKey, kNewReleaseKey};
  // The serial still fits in an unsigned 64-bit number but not in a signed one. No serial above it
  // would be left for ordinary releases, which is why the epoch has to go before the serial.
  const AcceptedRelease stolen{9999999999999999999u, Sha256Of(*crypto, kList)};
  // Serial 100 is far below the stolen one. It is accepted because epoch 1 is higher than epoch 0,
  // and the revoked key is recorded with it.
  const AcceptedRelease recovered{
      100, Sha256Of(*crypto, kRecoveryList), 1, {*ParseSha256Hex(kPublisherFingerprint)}};
  // Each step starts from the state the one before it left, so the order is part of the test. In
  // the third step kList is refused for its key, not as an older release. In the last the
  // revocation stays, although that list does not name it.
  const struct {
    const char* name;
    std::string list;
    std::string signature;
    const char* refusal;  // nullptr: taken
    AcceptedRelease after;
  } steps[] = {
      {"a release key raises the epoch", kRecoveryList, kRecoveryByReleaseKey,
       LoggedText(TextId::ListNeedsRootKey), stolen},
      {"the root key raises it", kRecoveryList, kRecoveryByRootKey, nullptr, recovered},
      {"the revoked key", kList, kSignedByPublisher, LoggedText(TextId::ListRevokedKey), recovered},
      {"the new release key",
       kEpochOneList,
       kEpochOneByNewKey,
       nullptr,
       {101, Sha256Of(*crypto, kEpochOneList), 1, recovered.revokedKeys}},
  };
  system.files[kStatePath] = FormatReleaseState({{kProduct, stolen}});
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    window.boxes.clear();
    state = {};
    network.answers = {Ok(step.list), Ok(step.signature)};
    Start(keys);
    if (step.refusal) {
      ExpectOneBoxSaying(step.refusal);
    } else {
      EXPECT_TRUE(window.boxes.empty());
      EXPECT_EQ(system.files[kFetchedPath], step.list);
    }
    // Checked after refusals as well: they must leave the state exactly as it was.
    EXPECT_EQ(system.files[kStatePath], FormatReleaseState({{kProduct, step.after}}));
  }
}

// A fresh machine's floor follows the same rules: the installed root-signed list brings its epoch and its
// revocation (the revoked key's list is refused); signed by a release key, the same list brings no floor.
TEST_F(PublishingTest, AFreshMachinesFloorKeepsTheKeyRules) {
  rootKeys = {kRootKey};
  // The same installed bytes both times; only the signature beside them changes.
  for (const bool byRoot : {true, false}) {
    SCOPED_TRACE(byRoot ? "root-signed" : "release-signed");
    system.files.erase(kStatePath);
    system.files[kListPath] = kRecoveryList;
    system.files[kSignaturePath] = byRoot ? kRecoveryByRootKey : kRecoveryByReleaseKey;
    window.boxes.clear();
    state = {};
    // The served list is of epoch 0 and signed by the key that the installed list revokes.
    network.answers = {Ok(kList), Ok(kSignedByPublisher)};
    Start({kPublisherKey, kNewReleaseKey});
    // Signed by the root key, the installed list counts and its revocation applies. Signed by a
    // release key it has no right to raise the epoch, so it is ignored and the served list is
    // taken.
    if (byRoot) {
      ExpectOneBoxSaying(LoggedText(TextId::ListRevokedKey));
    } else {
      EXPECT_TRUE(window.boxes.empty());
      EXPECT_EQ(system.files[kFetchedPath], kList);
    }
  }
}

TEST(ListFormats, FilesLinesAndSignatureFiles) {
  const std::string hash = "8cf33a87720f4dcea75f621cd176c81f3f46d1813b14e1b79f77cc9cae7ab0ca";
  // A line is the size in decimal, a comma and the hash in 64 hex digits, with nothing around
  // them.
  const auto good = ParseListedFile("12," + hash);
  ASSERT_TRUE(good);
  EXPECT_EQ(good->size, 12u);
  EXPECT_EQ(FormatListedFile(*good), "12," + hash);
  // The largest unsigned 64-bit size is read. One more, in the list of bad lines below, is refused
  // and does not wrap round to 0.
  EXPECT_EQ(ParseListedFile("18446744073709551615," + hash)->size, 18446744073709551615ull);
  // Covers a missing part, a wrong separator, a sign, a space in or after the size, a hash one
  // digit too long and a size that overflows.
  for (const std::string& bad :
       std::vector<std::string>{"", "12", "," + hash, "12;" + hash, "-1," + hash, "1 2," + hash,
                                "12," + hash + "0", "18446744073709551616," + hash, "12, " + hash}) {
    EXPECT_FALSE(ParseListedFile(bad)) << bad;
  }

  const std::string line =
      "MEUCIQC0jEHMmYJSWYm/x9F0QfX4arQCyc6amRUm6eod9TJ8iwIgCNQRiJZe6p2ZBa6VtzWmQnD0M0/h4aqCrPfpWFI+fTU=";
  EXPECT_TRUE(ParseListSignature(kSignedByPublisher));
  // Plain LF line ends and a missing last line end are both accepted, so a signature file may pass
  // through an editor. They give the same signature as the CR LF form.
  EXPECT_EQ(ParseListSignature("ECDSA-P256-SHA256\n" + line + "\n"), ParseListSignature(kSignedByPublisher));
  EXPECT_EQ(ParseListSignature("ECDSA-P256-SHA256\r\n" + line), ParseListSignature(kSignedByPublisher));
  // Refused are a signature without its algorithm line, that line alone, another algorithm, a
  // third line and a space before the base64.
  for (const std::string& bad : std::vector<std::string>{
           "", line, "ECDSA-P256-SHA256\r\n", "ECDSA-P384-SHA384\r\n" + line + "\r\n",
           "ECDSA-P256-SHA256\r\n" + line + "\r\nmore\r\n", "ECDSA-P256-SHA256\r\n " + line}) {
    EXPECT_FALSE(ParseListSignature(bad)) << bad;
  }
  // Reading and writing again gives the same bytes, CR LF included.
  EXPECT_EQ(FormatListSignature(*ParseListSignature(kSignedByPublisher)), kSignedByPublisher);
}

// The list is read from disk once at most in a whole start-up and run, and the log tells that run.
TEST_F(PublishingTest, OneReadOfTheListAndALogOfTheWholeRun) {
  const char kLog[] = "C:\\App\\Update\\update.log";
  SupportLogFile logFile(system, kLog, [] { return std::string("T"); });
  LogScope scope(logFile);
  // The cookie comes with a.exe, so the client sends it back when it asks for b.dll. That puts its
  // value in the traffic, and the log must still not show it. The length 10 is the size of kFileA.
  const std::string withCookie =
      "HTTP/1.1 200 OK\r\nSet-Cookie: session=s3cr3t-value; path=/\r\nContent-Length: 10"
      "\r\nConnection: close\r\n\r\n" +
      std::string(kFileA);
  network.answers = {Ok(kList), Ok(kSignedByPublisher), withCookie, Ok(kFileB)};
  Start();
  RunUpdate();
  ASSERT_EQ(system.files["C:\\App\\b.dll"], kFileB) << system.files[kLog];
  ASSERT_NE(network.sent.find("Cookie: session=s3cr3t-value"), std::string::npos);  // the cookie travelled
  // The run installs the list without reading it from the program folder. The only read is of the
  // temporary copy, as the next line checks.
  EXPECT_EQ(system.reads[kListPath], 0);  // the verified bytes were kept, not read back
  EXPECT_EQ(system.reads[std::string(kFetchedPath) + ".new~"], 1);

  const std::string log = system.files[kLog];
  // The lines for the GETs stop after the status, since only the part up to there is compared.
  // "AutoUpdate=" is empty because the control file has no such entry.
  for (const char* line :
       {"T start-up: control file NewOK=0 CurrentVer=1.0 AutoUpdate= NeedRun=0\r\n",
        "T start-up: fetching the list http://h/update/updatelist.txt\r\n", "T list signature: verified\r\n",
        "T start-up: list NewVer=2.0, 2 files, signed\r\n", "T GET h:80/u/a.exe: HTTP/1.1 200 OK, ",
        "T GET h:80/u/b.dll: HTTP/1.1 200 OK, ", "T install: a.exe replaced\r\n",
        "T install: b.dll replaced\r\n", "T install: 2 files in place\r\n", "T run: finished\r\n"}) {
    EXPECT_NE(log.find(line), std::string::npos) << line << "\nin:\n" << log;
  }
  EXPECT_EQ(log.find("s3cr3t"), std::string::npos) << log;

  // A present list (no fetch) is read once, and a failed run says why.
  SetUp();
  system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNewOK=1\r\n";
  system.files[kListPath] = kList;
  system.files["C:\\App\\update.txt.sig"] = kSignedByPublisher;
  // The log and the read counts start afresh, so the checks below speak of the second run alone.
  // The release state stays, and the same list is accepted under it.
  system.files.erase(kLog);
  system.reads.clear();
  window = FakeWindow();
  state = {};
  // a.exe arrives whole and b.dll is answered with a 404, so the run fails halfway through its
  // downloads.
  network.answers = {Ok(kFileA), "HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"};
  Start();
  RunUpdate();
  EXPECT_EQ(system.reads[kListPath], 1);
  const std::string failed = system.files[kLog];
  for (const char* line : {"T start-up: NewOK asks for no fetch; the list in the program folder is used\r\n",
                           "T GET h:80/u/b.dll: HTTP/1.1 404 Not Found, refused\r\n",
                           "T download http://h/u/b.dll: failed: HTTP/1.1 404 Not Found\r\n",
                           "T run: ended after a failure already shown\r\n"}) {
    EXPECT_NE(failed.find(line), std::string::npos) << line << "\nin:\n" << failed;
  }
  // Not one install line may appear, although a.exe had already been fetched: installing waits
  // until every file is there.
  EXPECT_EQ(failed.find("install:"), std::string::npos) << failed;
}

}  // namespace
}  // namespace updater
