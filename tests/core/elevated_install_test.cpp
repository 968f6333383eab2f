/*
 * Runs RunElevatedInstall on fake file and process systems, but with real keys, signatures and
 * hashes. HandOver writes a signed list and its files into the staging folder, Run performs the
 * install, and the tests then read the program folder, the closed windows and what stays in the
 * administrators' folder. Any tampering has to happen between HandOver and Run, because HandOver
 * writes the list, the signature and the staged files afresh. The release serial links the tests:
 * a list is refused when its serial is below the one already recorded or installed.
 */
#include "run/elevated_install.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>

#include "base/catalogue.h"
#include "base/own_files.h"
#include "bytes/list_signature.h"
#include "bytes/signing.h"
#include "release/release_state.h"
#include "support/fake_run_system.h"
#include "support/fake_system.h"

namespace updater {
namespace {

using testing::FakeRunSystem;
using testing::FakeSystem;

// The three folders of an install: the program itself, the files handed over, and the place for
// the result text, the journal and the release state. Each ends in a backslash because file names
// are appended directly.
const char kApp[] = "C:\\App\\";
const char kStaged[] = "C:\\App\\Update\\";
const char kAdmin[] = "C:\\App\\UpdateAdmin\\";

class ElevatedInstallTest : public ::testing::Test {
 protected:
  // Runs after the members below are initialized, so key already exists and its public half can go
  // into the settings. The process named Host.exe matches the list's runFile, which gives the
  // install a running program to close.
  ElevatedInstallTest() {
    settings.Product = "tests";
    settings.PublicKeys = {PublicKeyToPem(key.publicKey)};
    system.directories.insert(kStaged);
    system.files[std::string(kApp) + "a.exe"] = "old a";
    system.files[std::string(kApp) + "Host.exe"] = "host";
    runSystem.processes = {{7, "Host.exe"}};
  }

  // A list of these files with their new contents, signed, handed over in the staging folder as the
  // unprivileged updater leaves it; each file staged as listed.
  std::string HandOver(const std::map<std::string, std::string>& files, std::uint64_t serial = 20) {
    UpdateList list;
    list.title = "T";
    list.runFile = "Host.exe";
    // The product name equals settings.Product and is also the key under which the release state
    // is looked up later.
    list.release = ReleaseInfo{"tests", serial, 1'900'000'000};
    for (const auto& [name, content] : files) {
      list.updateFiles.push_back(name);
      list.listedFiles[name] = {content.size(), Sha256Of(*crypto, content)};
      system.files[kStaged + name] = content;
    }
    // The signature covers exactly these formatted bytes, so even an added line end makes it
    // invalid. The same bytes are returned for comparison with the installed list.
    const std::string bytes = FormatUpdateList(list);
    system.files[std::string(kStaged) + kFetchedListFileName] = bytes;
    system.files[std::string(kStaged) + kFetchedListFileName + kSignatureSuffix] =
        FormatListSignature(signing->SignP256(key, bytes));
    return bytes;
  }
  int Run(bool needRun = false) { return RunElevatedInstall(settings, needRun, system, runSystem, *crypto); }
  // Gives an empty string when no result was written, since indexing adds an empty entry.
  // ExpectNothingInstalled tolerates that entry.
  std::string Result() { return system.files[std::string(kAdmin) + kInstallResultFileName]; }
  // Nothing of the program folder changed and the host program left alone.
  void ExpectNothingInstalled() {
    EXPECT_EQ(system.files[std::string(kApp) + "a.exe"], "old a");
    EXPECT_FALSE(system.files.count(std::string(kApp) + kUpdateFileName));
    EXPECT_TRUE(runSystem.windowsClosed.empty());
    EXPECT_TRUE(runSystem.terminated.empty());
    for (const auto& [path, content] : system.files) {
      // Under the administrators' folder only the result text may remain after a refusal: no
      // checked copy, no journal and no release state.
      if (path.rfind(kAdmin, 0) == 0) {
        EXPECT_EQ(path, std::string(kAdmin) + kInstallResultFileName);
      }
    }
  }

  // The order of declaration matters: key is made by signing, and runSystem is constructed from
  // system, so signing and system have to be initialized first.
  std::unique_ptr<Signing> signing = NewSystemSigning();
  P256PrivateKey key = signing->NewP256Key();
  std::unique_ptr<Crypto> crypto = NewSystemCrypto();
  Settings settings;
  FakeSystem system;
  FakeRunSystem runSystem{system};
};

TEST_F(ElevatedInstallTest, InstallsWhatItCheckedItselfAndRecordsTheReleaseWhereOnlyAdministratorsWrite) {
  const std::string list = HandOver({{"a.exe", "new a"}, {"sub\\b.dll", "new b"}});
  // The streamed Result() is evaluated only when the assertion fails. On success it would add an
  // empty result entry under kAdmin, which the loop at the end of this test rejects.
  ASSERT_EQ(Run(/*needRun=*/true), 0) << Result();
  EXPECT_EQ(system.files[std::string(kApp) + "a.exe"], "new a");
  EXPECT_EQ(system.files[std::string(kApp) + "sub\\b.dll"], "new b");
  // Compared in the form WithNeedRunWrittenBack gives and not with the bytes handed over, because
  // this run passes needRun.
  EXPECT_EQ(system.files[std::string(kApp) + kUpdateFileName], WithNeedRunWrittenBack(list));
  EXPECT_TRUE(system.files.count(std::string(kApp) + kUpdateFileName + kSignatureSuffix));
  EXPECT_EQ(runSystem.windowsClosed, std::vector<std::string>{"Host.exe"});
  EXPECT_TRUE(runSystem.started.empty());  // the unprivileged updater starts it again
  EXPECT_TRUE(system.shellOpened.empty());
  const ReleaseState state = LoadReleaseState(system, std::string(kAdmin) + kReleaseStateFileName);
  ASSERT_TRUE(state.count("tests"));
  EXPECT_EQ(state.at("tests").serial, 20u);
  // The checked copies and the journal are gone; the user's state is not the one it keeps.
  for (const auto& [path, content] : system.files) {
    if (path.rfind(kAdmin, 0) == 0) {
      EXPECT_EQ(path, std::string(kAdmin) + kReleaseStateFileName);
    }
  }
  EXPECT_FALSE(system.files.count(std::string(kStaged) + kReleaseStateFileName));
}

// Each case starts from a valid hand-over, changes one thing and expects exit code 1, its exact
// message and an untouched program folder. Two cases share a message, since a changed list and a
// removed signature are both reported as a bad signature.
TEST_F(ElevatedInstallTest, RefusesWhatTheUserCouldHaveChangedAndInstallsNothing) {
  const struct {
    const char* name;
    std::function<void(FakeSystem&)> tamper;
    std::string message;
  } cases[] = {
      {"a staged file replaced after the unprivileged check",
       [](FakeSystem& s) { s.files[std::string(kStaged) + "a.exe"] = "evil"; },
       "The staged file is not the one the list names (changed after it was checked): a.exe"},
      {"the handed-over list edited",
       [](FakeSystem& s) { s.files[std::string(kStaged) + kFetchedListFileName] += "\r\n"; },
       LoggedText(TextId::ListBadSignature)},
      {"the signature removed",
       [](FakeSystem& s) { s.files.erase(std::string(kStaged) + kFetchedListFileName + kSignatureSuffix); },
       LoggedText(TextId::ListBadSignature)},
      {"a staged file reached through a junction",
       [](FakeSystem& s) { s.reparsePoints.insert("C:\\App\\Update\\sub"); },
       "The staged file reaches through a junction or link: sub\\b.dll"},
      {"a staged file missing and not installed",
       [](FakeSystem& s) { s.files.erase(std::string(kStaged) + "sub\\b.dll"); },
       "The file to install was not staged: sub\\b.dll"},
      {"the list too large for its cap",
       [](FakeSystem& s) {
         // One byte over the cap. The expected message is about reading, so the size is judged
         // before the signature.
         s.files[std::string(kStaged) + kFetchedListFileName] = std::string(kListCapBytes + 1, ';');
       },
       "The update list to install cannot be read: C:\\App\\Update\\fetched-list.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Assigned in place, so that runSystem keeps working with the same object. This also drops the
    // files and reparse points that the previous case left.
    system = FakeSystem();
    system.directories.insert(kStaged);
    system.files[std::string(kApp) + "a.exe"] = "old a";
    runSystem.windowsClosed.clear();
    HandOver({{"a.exe", "new a"}, {"sub\\b.dll", "new b"}});
    c.tamper(system);
    EXPECT_EQ(Run(), 1);
    EXPECT_EQ(Result(), c.message);
    // In the cases that spoil sub\b.dll, a.exe is valid and comes first in the list, yet it must
    // stay old: the whole set is checked before anything is installed.
    ExpectNothingInstalled();
  }
}

TEST_F(ElevatedInstallTest, AFreshInstallsFloorIsTheInstalledSignedList) {
  // The installed release 30, its list and signature in the program folder; no state anywhere.
  const std::string installed = HandOver({{"a.exe", "old a"}}, /*serial=*/30);
  // Copied out of the staging folder before the second HandOver replaces the list and signature
  // there. The new list has serial 25 and a valid signature, but 25 is below the installed 30, so
  // it is refused as older.
  system.files[std::string(kApp) + kUpdateFileName] = installed;
  system.files[std::string(kApp) + kUpdateFileName + kSignatureSuffix] =
      system.files[std::string(kStaged) + kFetchedListFileName + kSignatureSuffix];
  HandOver({{"a.exe", "new a"}}, /*serial=*/25);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Result(), ReleaseRefusalText(ReleaseVerdict::Older));
  EXPECT_EQ(system.files[std::string(kApp) + "a.exe"], "old a");
}

TEST_F(ElevatedInstallTest, TheFloorIsItsOwnStateNotTheUsers) {
  // The user deleted the staging folder's state; the administrators' one still holds serial 30.
  system.files[std::string(kAdmin) + kReleaseStateFileName] =
      FormatReleaseState({{"tests", {30, Sha256Digest{}, 0, {}}}});
  system.directories.insert(kAdmin);
  // A correctly signed list that only the recorded serial can stop: 25 is below 30.
  HandOver({{"a.exe", "new a"}}, /*serial=*/25);
  EXPECT_EQ(Run(), 1);
  EXPECT_EQ(Result(), ReleaseRefusalText(ReleaseVerdict::Older));
  EXPECT_EQ(system.files[std::string(kApp) + "a.exe"], "old a");
}

TEST_F(ElevatedInstallTest, APlantedJournalOutsideTheProgramFolderIsLeftAloneAndNothingDeleted) {
  system.directories.insert(kAdmin);
  system.files["C:\\Windows\\system.ini"] = "keep";
  // A journal left in the installing state with a file marked as added, which undoing would
  // delete. Joined to the program folder, the path climbs out: C:\App\..\Windows\system.ini is
  // C:\Windows\system.ini.
  system.files[std::string(kAdmin) + kJournalFileName] =
      "Updater install journal 1\r\ninstalling\r\nadd\t..\\Windows\\system.ini\r\n";
  system.files[std::string(kApp) + "linked\\x.dll"] = "keep too";
  system.reparsePoints.insert("C:\\App\\linked");
  HandOver({{"a.exe", "new a"}});
  // The planted journal is passed over and does not block the new install.
  EXPECT_EQ(Run(), 0) << Result();
  EXPECT_EQ(system.files["C:\\Windows\\system.ini"], "keep");
  EXPECT_EQ(system.files[std::string(kApp) + "a.exe"], "new a");

  // This path has no dots, but its folder linked is a reparse point, so checking the text of the
  // path alone would not be enough.
  system.files[std::string(kAdmin) + kJournalFileName] =
      "Updater install journal 1\r\ninstalling\r\nadd\tlinked\\x.dll\r\n";
  // Serial 21, because the install above has recorded 20 and this one is meant to count as newer.
  HandOver({{"a.exe", "newer a"}}, 21);
  EXPECT_EQ(Run(), 0) << Result();
  EXPECT_EQ(system.files[std::string(kApp) + "linked\\x.dll"], "keep too");
}

}  // namespace
}  // namespace updater
