#include "run/install_journal.h"

#include <gtest/gtest.h>

#include <map>

#include "base/errors.h"
#include "support/fake_system.h"

namespace updater {
namespace {

using testing::FakeSystem;
using testing::ProcessDied;

using Files = std::map<std::string, std::string>;

const InstallFolders kFolders{"C:\\App\\", "C:\\App\\Update\\"};
const char kJournal[] = "C:\\App\\Update\\install.journal";

// Three files replaced, one sub-folder file added; the staged copies and one unrelated file beside them.
const TextList kNames{"a.exe", "b.dll", "sub\\c.dat", "d.txt"};
const Files kOld{{"C:\\App\\a.exe", "old a"},
                 {"C:\\App\\b.dll", "old b"},
                 {"C:\\App\\sub\\c.dat", "old c"},
                 {"C:\\App\\keep.ini", "mine"},
                 {"C:\\App\\Update\\a.exe", "new a"},
                 {"C:\\App\\Update\\b.dll", "new b"},
                 {"C:\\App\\Update\\sub\\c.dat", "new c"},
                 {"C:\\App\\Update\\d.txt", "new d"}};

Files AllNew() {
  Files files = kOld;
  files["C:\\App\\a.exe"] = "new a";
  files["C:\\App\\b.dll"] = "new b";
  files["C:\\App\\sub\\c.dat"] = "new c";
  files["C:\\App\\d.txt"] = "new d";
  return files;
}

class InstallJournalTest : public ::testing::Test {
 protected:
  FakeSystem system;

  void SetUp() override { system.files = kOld; }
  std::string Install() { return InstallJournaled(system, kFolders, kNames); }
};

TEST_F(InstallJournalTest, CompleteInstallLeavesAllNewAndNothingAside) {
  EXPECT_EQ(Install(), "");
  EXPECT_EQ(system.files, AllNew());
  // Each incoming copy became its file: none is left to look for.
  for (const std::string& call : system.log) {
    EXPECT_FALSE(call.starts_with("DeleteFile") && call.ends_with(kIncomingSuffix)) << call;
  }
}

TEST_F(InstallJournalTest, JournalNamesEveryFileBeforeTheFirstReplace) {
  system.dieAtChange = 1;  // the journal is written, nothing else
  EXPECT_THROW(Install(), ProcessDied);
  ASSERT_TRUE(system.files.count(kJournal));
  EXPECT_EQ(
      system.files[kJournal],
      "Updater install journal 1\r\ninstalling\r\nkeep\ta.exe\ta.exe.old~\r\nkeep\tb.dll\tb.dll.old~\r\n"
      "keep\tsub\\c.dat\tsub\\c.dat.old~\r\nadd\td.txt\r\n");
}

// The process dies at every change in turn; the next start puts the folder back exactly, and a complete run
// afterwards leaves it all new.
TEST_F(InstallJournalTest, DeathAtEveryStepIsUndoneAtTheNextStart) {
  int step = 0;
  for (;; ++step) {
    system.files = kOld;
    system.changes = 0;
    system.dieAtChange = step;
    bool died = false;
    try {
      EXPECT_EQ(Install(), "") << step;
    } catch (const ProcessDied&) {
      died = true;
    }
    system.dieAtChange = -1;
    if (!died) break;

    // Died once the journal was marked done: the install is finished instead of undone.
    const bool markedDone =
        system.files.count(kJournal) != 0 && system.files[kJournal].find("\r\ndone\r\n") != std::string::npos;
    const RepairOutcome repair = RepairInterruptedInstall(system, kFolders);
    EXPECT_TRUE(repair.notRestored.empty()) << step;
    EXPECT_EQ(system.files, markedDone ? AllNew() : kOld) << "died at change " << step;
    EXPECT_EQ(Install(), "") << step;
    EXPECT_EQ(system.files, AllNew()) << step;
  }
  EXPECT_GT(step, 12);  // every file's copy and two moves, the journal twice, the clean-up
}

// A death in the middle of a repair is repaired by the next start too.
TEST_F(InstallJournalTest, DeathDuringTheRepairIsRepairedAgain) {
  system.dieAtChange = 9;  // a.exe and b.dll replaced, c.dat copied
  EXPECT_THROW(Install(), ProcessDied);
  system.changes = 0;
  system.dieAtChange = 2;
  EXPECT_THROW(RepairInterruptedInstall(system, kFolders), ProcessDied);
  system.dieAtChange = -1;
  EXPECT_TRUE(RepairInterruptedInstall(system, kFolders).notRestored.empty());
  EXPECT_EQ(system.files, kOld);
}

TEST_F(InstallJournalTest, FailureRollsBackAndSaysWhichFile) {
  system.unmovable.insert("C:\\App\\sub\\c.dat");
  const std::string failure = Install();
  EXPECT_NE(failure.find("Cannot install sub\\c.dat: in use: C:\\App\\sub\\c.dat"), std::string::npos)
      << failure;
  EXPECT_EQ(failure.find("restored"), std::string::npos);
  EXPECT_EQ(system.files, kOld);
}

TEST_F(InstallJournalTest, AFileThatCannotBePutBackIsNamedAndTheJournalKept) {
  system.uncopyableTo.insert("C:\\App\\d.txt.new~");
  system.unmovable.insert("C:\\App\\b.dll.old~");
  const std::string failure = Install();
  EXPECT_NE(failure.find("Cannot install d.txt: cannot copy to C:\\App\\d.txt.new~"), std::string::npos);
  EXPECT_NE(failure.find("These files could not be restored:\rC:\\App\\b.dll: in use: C:\\App\\b.dll.old~"),
            std::string::npos)
      << failure;
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
  EXPECT_TRUE(system.files.count(kJournal));  // the next start tries again

  system.unmovable.clear();
  const RepairOutcome repair = RepairInterruptedInstall(system, kFolders);
  EXPECT_TRUE(repair.found);
  EXPECT_TRUE(repair.notRestored.empty());
  EXPECT_EQ(system.files, kOld);
}

TEST_F(InstallJournalTest, AJournalThatCannotBeWrittenChangesNothing) {
  system.unwritable.insert(kJournal);
  EXPECT_EQ(Install(), "Cannot write the install journal \"C:\\App\\Update\\install.journal\"");
  EXPECT_EQ(system.files, kOld);
}

TEST_F(InstallJournalTest, LeftoversOfOursAreClearedBeforeTheJournal) {
  system.files["C:\\App\\a.exe.old~"] = "stale";
  system.dieAtChange = 2;  // the leftover removed, the journal written
  EXPECT_THROW(Install(), ProcessDied);
  system.dieAtChange = -1;
  RepairInterruptedInstall(system, kFolders);
  EXPECT_EQ(system.files, kOld);  // the stale copy was not taken for the old a.exe
}

// What exists is read from one listing per folder; a folder that cannot be listed is asked name by name.
TEST_F(InstallJournalTest, WhatExistsComesFromOneListingPerFolderOrFromEachName) {
  for (const bool listable : {true, false}) {
    SCOPED_TRACE(listable ? "listed" : "asked name by name");
    system = FakeSystem();
    system.files = kOld;
    system.files["C:\\App\\b.dll.new~"] = "stale";
    if (!listable) system.unlistable = {"C:\\App\\", "C:\\App\\sub\\"};
    EXPECT_EQ(Install(), "");
    EXPECT_EQ(system.files, AllNew());
    std::vector<std::string> listings;
    for (const std::string& call : system.log) {
      if (call.starts_with("FileNamesIn")) listings.push_back(call);
    }
    EXPECT_EQ(listings, (std::vector<std::string>{"FileNamesIn C:\\App\\", "FileNamesIn C:\\App\\sub\\"}));
  }
}

// Windows names ignore case: a file listed in another case is kept like any other.
TEST_F(InstallJournalTest, AFileListedInAnotherCaseIsKept) {
  system.dieAtChange = 1;  // the journal is written, nothing else
  EXPECT_THROW(InstallJournaled(system, kFolders, {"A.EXE"}), ProcessDied);
  EXPECT_EQ(system.files[kJournal], "Updater install journal 1\r\ninstalling\r\nkeep\tA.EXE\tA.EXE.old~\r\n");
}

TEST_F(InstallJournalTest, RepairFailureIsReported) {
  system.dieAtChange = 6;  // a.exe and b.dll kept aside, b.dll's new copy not yet in place
  EXPECT_THROW(Install(), ProcessDied);
  system.dieAtChange = -1;
  system.unmovable.insert("C:\\App\\a.exe.old~");
  const RepairOutcome repair = RepairInterruptedInstall(system, kFolders);
  ASSERT_EQ(repair.notRestored.size(), 1u);
  EXPECT_EQ(RepairFailureText(repair),
            "An interrupted update could not be undone. These files could not be restored:\r"
            "C:\\App\\a.exe: in use: C:\\App\\a.exe.old~");
  EXPECT_EQ(system.files["C:\\App\\b.dll"], "old b");
  EXPECT_TRUE(system.files.count(kJournal));
}

// Journals we did not write, or that reach outside the program folder, are left alone with everything they
// name.
TEST(RepairInterruptedInstall, ForeignOrUnsafeJournalsAreLeftAlone) {
  for (const std::string& journal : {
           std::string("installing\r\nkeep\ta.exe\ta.exe.old~\r\n"),
           std::string("Updater install journal 2\r\ninstalling\r\nkeep\ta.exe\ta.exe.old~\r\n"),
           std::string("Updater install journal 1\r\nmaybe\r\nkeep\ta.exe\ta.exe.old~\r\n"),
           std::string("Updater install journal 1\r\ninstalling\r\nkeep\t..\\a.exe\t..\\a.exe.old~\r\n"),
           std::string("Updater install journal "
                       "1\r\ninstalling\r\nkeep\tC:\\Windows\\a.exe\tC:\\Windows\\a.exe.old~\r\n"),
           std::string("Updater install journal 1\r\ninstalling\r\nkeep\ta.exe\tother.dll\r\n"),
           std::string("Updater install journal 1\r\ninstalling\r\nadd\t\\\\server\\share\\a.exe\r\n"),
           std::string("Updater install journal 1\r\ninstalling\r\nremove\ta.exe\r\n"),
           std::string("Updater install journal 1\r\ninstalling\r\nadd\ta.exe\r\nadd\tA.EXE\r\n"),
           std::string("Updater install journal 1\r\ninstalling\r\nadd\r\n"),
       }) {
    FakeSystem system;
    system.files = {{"C:\\App\\a.exe", "current"},        {"C:\\App\\a.exe.old~", "someone's"},
                    {"C:\\App\\other.dll", "other"},      {"C:\\Windows\\a.exe.old~", "system"},
                    {"C:\\Windows\\a.exe", "system now"}, {kJournal, journal}};
    const Files before = system.files;
    const RepairOutcome repair = RepairInterruptedInstall(system, kFolders);
    EXPECT_FALSE(repair.found) << journal;
    EXPECT_EQ(system.files, before) << journal;
  }
}

// A planted journal whose entry reaches through a junction or link (in a sub-folder, or the named file
// itself) touches nothing; the same journal without the link is obeyed.
TEST(RepairInterruptedInstall, AJournalReachingThroughAJunctionOrLinkIsLeftAlone) {
  const std::string journal = "Updater install journal 1\r\ninstalling\r\nadd\tlinked\\victim.txt\r\n";
  for (const char* link : {"C:\\App\\linked", "C:\\App\\linked\\victim.txt", ""}) {
    SCOPED_TRACE(link);
    FakeSystem system;
    system.files = {{"C:\\App\\linked\\victim.txt", "elsewhere"}, {kJournal, journal}};
    if (*link != '\0') system.reparsePoints.insert(link);
    const RepairOutcome repair = RepairInterruptedInstall(system, kFolders);
    EXPECT_EQ(repair.found, *link == '\0');
    EXPECT_EQ(system.files.count("C:\\App\\linked\\victim.txt"), *link == '\0' ? 0u : 1u);
  }
}

TEST(RepairInterruptedInstall, NoJournalDoesNothing) {
  FakeSystem system;
  system.files = {{"C:\\App\\a.exe.old~", "x"}};
  const RepairOutcome repair = RepairInterruptedInstall(system, kFolders);
  EXPECT_FALSE(repair.found);
  EXPECT_EQ(system.changes, 0);
}

}  // namespace
}  // namespace updater
