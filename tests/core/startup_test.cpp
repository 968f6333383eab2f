#include "run/startup.h"

#include <gtest/gtest.h>

#include "base/errors.h"
#include "support/fake_fetcher.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeFetcher;
using testing::FakeRandom;
using testing::FakeSystem;
using testing::FakeWindow;

const char kListUrl[] = "http://updates.example/update/updatelist.txt";
const char kHome[] = "http://www.example/";
const char kAppTitle[] = "\xF4\xE1\xD6\xDB\xC9\xFD\xBC\xB6";       // 翎舟升级
const char kDesignCaption[] = "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2";  // 升级程序
const char kOnline[] = "  \xD4\xDA\xCF\xDF\xC9\xFD\xBC\xB6";       // "  在线升级"
const char kNoRestart[] = "  \xC9\xFD\xBC\xB6\xCD\xEA\xB3\xC9\xBD\xAB\xD7\xD4\xB6\xAF\xCD\xCB\xB3\xF6!";
const char kTitle[] = "\xE4\xAF\xC0\xC0\xC6\xF7";  // 浏览器

std::string VersionLine(const std::string& oldVersion, const std::string& newVersion) {
  return "\xB4\xD3\xBE\xC9\xB0\xE6\xB1\xBE( " + oldVersion +
         " )\xC9\xFD\xBC\xB6\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE( " + newVersion + " )";
}

class StartupTest : public ::testing::Test {
 protected:
  void Control(const std::string& runData) {
    system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\n" + runData;
  }
  static std::string List(const std::string& title = kTitle) {
    return "[RunData]\r\nTitleStr=" + title +
           "\r\nNewVer=2.0\r\nURL=http://files.example/u/\r\nRunFile=Browser.exe\r\n"
           "UpdateFileList=a.exe,b.dll\r\nDeleteFileList=a.exe\r\n";
  }
  void Run() { RunStartup({kListUrl, kHome, {}, ""}, state, system, window, fetcher, *crypto, random); }
  FakeRandom random;

  FakeSystem system;
  FakeWindow window;
  FakeFetcher fetcher{system, window};
  std::unique_ptr<Crypto> crypto = NewSystemCrypto();
  UpdaterState state;
};

TEST_F(StartupTest, FetchesTheListAndFillsStateAndWindow) {
  Control("NewOK=0\r\nCurrentVer=1.0\r\nAutoUpdate=0\r\nNeedRun=0\r\n");
  system.files["C:\\App\\update.txt"] = "stale";
  fetcher.served[kListUrl] = List("\"  " + std::string(kTitle) + " \"");  // quoted, so the blanks are read
  Run();

  // The installed release's list stays until the install puts the fetched one in its place.
  EXPECT_EQ(fetcher.requests,
            std::vector<std::string>{std::string(kListUrl) + " -> C:\\App\\Update\\fetched-list.txt"});
  EXPECT_EQ(system.files["C:\\App\\update.txt"], "stale");
  EXPECT_EQ(fetcher.limits, std::vector<std::uint64_t>{1024 * 1024});  // the list's cap
  EXPECT_EQ(state.AppDir, "C:\\App\\");
  EXPECT_EQ(state.UpdateDir, "C:\\App\\Update\\");
  EXPECT_TRUE(system.DirectoryExists("C:\\App\\Update\\"));
  EXPECT_EQ(state.List->title, "  " + std::string(kTitle) + " ");  // as read, not trimmed
  EXPECT_EQ(state.List->baseUrl, "http://files.example/u/");
  EXPECT_EQ(state.List->runFile, "Browser.exe");
  EXPECT_EQ(state.CurrentVerText, "1.0");
  EXPECT_EQ(state.List->updateFiles, (TextList{"a.exe", "b.dll"}));
  EXPECT_EQ(state.List->deleteFiles, (TextList{"a.exe"}));
  EXPECT_EQ(state.List->UpdateFileCount(), 2);
  EXPECT_FALSE(state.NeedRunFlag);
  EXPECT_EQ(window.applicationTitle, std::string(kTitle) + kOnline);
  EXPECT_EQ(window.caption, std::string(kTitle) + kOnline + kNoRestart);
  EXPECT_EQ(window.versionLine, VersionLine("1.0", "2.0"));
  EXPECT_FALSE(window.endRequested);
  EXPECT_TRUE(window.messages.empty());
}

// Also when only the install step may write the program folder: this process writes nothing there.
TEST_F(StartupTest, AListFetchedForTheElevatedInstallWaitsInTheStagingFolder) {
  Control("NewOK=0\r\nCurrentVer=1.0\r\n");
  system.files["C:\\App\\update.txt"] = "installed";
  fetcher.served[kListUrl] = List();
  state.InstallElevated = true;
  Run();
  EXPECT_EQ(fetcher.requests,
            std::vector<std::string>{std::string(kListUrl) + " -> C:\\App\\Update\\fetched-list.txt"});
  EXPECT_EQ(system.files["C:\\App\\update.txt"], "installed");
  EXPECT_EQ(system.files["C:\\App\\Update\\fetched-list.txt"], List());
  EXPECT_EQ(state.List->newVersion, "2.0");
  EXPECT_FALSE(window.endRequested);
}

TEST_F(StartupTest, NoControlFileFetchesAndWaitsForTheButton) {
  fetcher.served[kListUrl] = List();
  Run();
  EXPECT_EQ(fetcher.requests.size(), 1u);
  EXPECT_EQ(state.AutoUpdateMode, 0);
  EXPECT_FALSE(state.NeedRunFlag);
  EXPECT_EQ(window.caption, std::string(kTitle) + kOnline + kNoRestart);
  EXPECT_EQ(window.versionLine, VersionLine("", "2.0"));
}

TEST_F(StartupTest, SecondInstanceEndsBeforeTouchingAnything) {
  system.mutexesHeldElsewhere.insert(".Tarsel Browser 2008-2009.");
  Control("NewOK=0\r\nAutoUpdate=1\r\n");
  fetcher.served[kListUrl] = List();
  Run();
  EXPECT_TRUE(window.endRequested);
  EXPECT_TRUE(fetcher.requests.empty());
  EXPECT_FALSE(system.DirectoryExists("C:\\App\\Update\\"));
  EXPECT_EQ(state.AutoUpdateMode, 0);
  EXPECT_EQ(window.caption, kDesignCaption);
}

TEST_F(StartupTest, ListPresentAndNoFetchAskedTouchesNoNetwork) {
  Control("NewOK=1\r\nNeedRun=1\r\n");
  system.files["C:\\App\\update.txt"] = List();
  Run();
  EXPECT_TRUE(fetcher.requests.empty());
  EXPECT_TRUE(state.NeedRunFlag);
  EXPECT_EQ(window.caption, std::string(kTitle) + kOnline);  // no suffix with NeedRun 1
}

TEST_F(StartupTest, MissingListShowsMessageOpensHomePageAndEnds) {
  system.moduleFileName = "C:\\\xB3\xCC\xD0\xF2\\Update.exe";  // a Chinese folder name
  system.directories.insert("C:\\\xB3\xCC\xD0\xF2\\");
  Control("NewOK=00\r\n");
  system.files["C:\\\xB3\xCC\xD0\xF2\\Update\\update.txt"] = "[RunData]\r\nNewOK=00\r\n";
  Run();
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages[0],
            "\xC5\xE4\xD6\xC3\xCE\xC4\xBC\xFE\xA3\xBA"
            "C:\\\xB3\xCC\xD0\xF2\\update.txt"
            " \xB2\xBB\xB4\xE6\xD4\xDA!\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2\xBD\xAB\xCD\xCB\xB3\xF6!"
            "\xC7\xEB\xD4\xDA\xB4\xF2"
            "\xBF\xAA\xB5\xC4\xCD\xF8\xD2\xB3\xD6\xD0\xBD\xF8\xD0\xD0\xCA\xD6\xB6\xAF\xCF\xC2\xD4\xD8\xD7\xEE"
            "\xD0\xC2\xC8"
            "\xED\xBC\xFE\xB0\xFC!");
  EXPECT_EQ(window.applicationTitle, kAppTitle);  // the message's caption at that point
  EXPECT_EQ(system.shellOpened, std::vector<std::string>{kHome});
  EXPECT_NE(std::find(system.log.begin(), system.log.end(), std::string("OpenPage ") + kHome + " owned"),
            system.log.end());
  EXPECT_TRUE(window.endRequested);
  EXPECT_TRUE(fetcher.requests.empty());
  EXPECT_FALSE(state.List.has_value());
  EXPECT_EQ(window.caption, kDesignCaption);
}

TEST_F(StartupTest, FailedFetchLeavesDesignTextsAndNoLists) {
  Control("NewOK=0\r\nAutoUpdate=1\r\n");
  Run();  // the fetcher fails like DownloadFile after its box
  EXPECT_EQ(fetcher.requests.size(), 1u);
  EXPECT_TRUE(window.messages.empty());
  EXPECT_FALSE(window.endRequested);
  EXPECT_FALSE(state.List.has_value());
  EXPECT_EQ(window.caption, kDesignCaption);  // no suffix
  EXPECT_EQ(window.versionLine, "design");
  EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "StartButton.Click"), 0);
}

TEST_F(StartupTest, StagingFolderThatCannotBeCreatedEndsStartup) {
  system.failingDirectories.insert("C:\\App\\Update\\");
  fetcher.served[kListUrl] = List();
  Run();
  EXPECT_TRUE(fetcher.requests.empty());
  EXPECT_FALSE(state.List.has_value());
  EXPECT_EQ(window.caption, kDesignCaption);
  EXPECT_FALSE(window.endRequested);
}

TEST_F(StartupTest, BlankTitleKeepsApplicationTitleAndDesignCaption) {
  fetcher.served[kListUrl] = List(" \t ");
  Run();
  EXPECT_EQ(window.applicationTitle, kAppTitle);
  EXPECT_EQ(window.caption, std::string(kDesignCaption) + kNoRestart);
}

TEST_F(StartupTest, InEnglishTheCaptionTakesTheEnglishTitleAndTexts) {
  SetLanguage(Language::English);
  Control("CurrentVer=1.0\r\n");
  fetcher.served[kListUrl] = List() + "[Titles]\r\nen=Tarsel Browser\r\n";
  Run();
  SetLanguage(Language::SimplifiedChinese);
  EXPECT_EQ(window.caption, "Tarsel Browser  Online Update  (closes when the update is done)");
  EXPECT_EQ(window.versionLine, "From version ( 1.0 ) to version ( 2.0 )");
}

TEST_F(StartupTest, AutomaticStartClicksAfterListsAndBeforeSuffix) {
  Control("AutoUpdate=$10\r\n");
  fetcher.served[kListUrl] = List();
  window.onUpdateClick = [&] {
    ASSERT_TRUE(state.List.has_value());
    EXPECT_EQ(state.List->UpdateFileCount(), 2);
    EXPECT_EQ(window.caption, std::string(kTitle) + kOnline);
  };
  Run();
  EXPECT_EQ(state.AutoUpdateMode, 16);
  EXPECT_EQ(std::count(window.log.begin(), window.log.end(), "StartButton.Click"), 1);
  EXPECT_EQ(window.caption, std::string(kTitle) + kOnline + kNoRestart);
}

TEST_F(StartupTest, FailingClickHandlerDoesNotStopStartup) {
  Control("AutoUpdate=-1\r\n");
  fetcher.served[kListUrl] = List();
  window.onUpdateClick = [] { throw std::runtime_error("no thread"); };
  Run();
  EXPECT_EQ(window.caption, std::string(kTitle) + kOnline + kNoRestart);
}

// A list an earlier run fetched but never installed is not taken for this run's.
TEST_F(StartupTest, AFetchedListLeftByAnEarlierRunIsDeletedFirst) {
  for (const char* newOk : {"0", "1"}) {
    SCOPED_TRACE(newOk);
    Control(std::string("NewOK=") + newOk + "\r\n");
    system.files["C:\\App\\update.txt"] = List();
    system.files["C:\\App\\Update\\fetched-list.txt"] = "an earlier run's";
    system.files["C:\\App\\Update\\fetched-list.txt.sig"] = "its signature";
    fetcher.served.clear();
    Run();
    EXPECT_FALSE(system.files.count("C:\\App\\Update\\fetched-list.txt.sig"));
    EXPECT_EQ(system.files.count("C:\\App\\Update\\fetched-list.txt"), 0u);
  }
}

TEST_F(StartupTest, EmptyVersionsLeaveOnlyTheBlanks) {
  fetcher.served[kListUrl] = "[RunData]\r\nTitleStr=x\r\n";
  Run();
  EXPECT_EQ(window.versionLine, VersionLine("", ""));
}

TEST_F(StartupTest, ProgramAtTheRootOfADrive) {
  system.moduleFileName = "E:\\Update.exe";
  system.directories.insert("E:\\");
  fetcher.served[kListUrl] = List();
  Run();
  EXPECT_EQ(state.AppDir, "E:\\");
  EXPECT_EQ(state.UpdateDir, "E:\\Update\\");
  EXPECT_EQ(fetcher.requests[0], std::string(kListUrl) + " -> E:\\Update\\fetched-list.txt");
}

// After a list that named Update.exe, the old updater's kept copy outlived the run that replaced it.
TEST_F(StartupTest, TheNextStartRemovesTheKeptCopyOfTheOldUpdater) {
  system.files["C:\\App\\Update.exe.old~"] = "old updater";
  system.files["C:\\App\\Host.exe.old~"] = "not the updater's";
  fetcher.served[kListUrl] = List();
  Run();
  EXPECT_FALSE(system.FileExists("C:\\App\\Update.exe.old~"));
  EXPECT_TRUE(system.FileExists("C:\\App\\Host.exe.old~"));
  EXPECT_TRUE(state.List.has_value());
  // Not while another updater runs: that one may still be running from it.
  system.files["C:\\App\\Update.exe.old~"] = "old updater";
  system.mutexesHeldElsewhere.insert(kMutexName);
  Run();
  EXPECT_TRUE(system.FileExists("C:\\App\\Update.exe.old~"));
}

// An install cut short is put back before the control file is read, without a word; one that cannot be
// put back is named in the download's error box and the program ends there.
TEST_F(StartupTest, AnInterruptedInstallIsPutBackFirst) {
  Control("NewOK=1\r\nAutoUpdate=0\r\n");
  system.files["C:\\App\\update.txt"] = List();
  system.directories.insert("C:\\App\\Update\\");
  system.files["C:\\App\\a.exe.old~"] = "old a";
  system.files["C:\\App\\a.exe"] = "new a";
  system.files["C:\\App\\Update\\install.journal"] =
      "Updater install journal 1\r\ninstalling\r\nkeep\ta.exe\ta.exe.old~\r\nadd\tb.dll\r\n";
  for (const bool repairable : {true, false}) {
    if (!repairable) {
      system.files["C:\\App\\Update\\install.journal"] =
          "Updater install journal 1\r\ninstalling\r\nkeep\ta.exe\ta.exe.old~\r\n";
      system.files["C:\\App\\a.exe.old~"] = "old a";
      system.unmovable.insert("C:\\App\\a.exe.old~");
    }
    window = FakeWindow();
    Run();
    if (repairable) {
      EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
      EXPECT_FALSE(system.files.count("C:\\App\\a.exe.old~"));
      EXPECT_FALSE(system.files.count("C:\\App\\Update\\install.journal"));
      EXPECT_TRUE(window.boxes.empty());
      EXPECT_FALSE(window.endRequested);
      EXPECT_TRUE(state.List.has_value());
    } else {
      ASSERT_EQ(window.boxes.size(), 1u);
      EXPECT_EQ(window.boxes[0].icon, BoxIcon::Error);
      EXPECT_NE(
          // 无法还原: (could not be restored:), then the file's line as logged
          window.boxes[0].text.find(
              "\xCE\xDE\xB7\xA8\xBB\xB9\xD4\xAD:\rC:\\App\\a.exe: in use: C:\\App\\a.exe.old~"),
          std::string::npos)
          << window.boxes[0].text;
      EXPECT_TRUE(window.endRequested);
      EXPECT_TRUE(system.files.count("C:\\App\\Update\\install.journal"));
    }
  }
}

}  // namespace
}  // namespace updater
