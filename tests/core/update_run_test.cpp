/*
 * Drives a whole update from the start button to the closing window, against fakes that record
 * what is done to files, processes and window. Start hands a worker to FakeRunSystem, which stores
 * it until the test calls it, so everything happens in a fixed order. The worker checks the list,
 * downloads into C:\App\Update, stops the host program or waits for its end, installs with
 * rollback, and reports. Process and file events go to system.log, window and download events to
 * window.log, and the order checks compare positions in these. Smaller tests cover process name
 * matching and stopping the host alone.
 */
#include "run/update_run.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "run/failure_box.h"
#include "run/host_program.h"
#include "support/fake_fetcher.h"
#include "support/fake_run_system.h"
#include "support/fake_system.h"
#include "support/fake_window.h"

namespace updater {
namespace {

using testing::FakeFetcher;
using testing::FakeRunSystem;
using testing::FakeSystem;
using testing::FakeWindow;

const char kCaption[] = "\xCF\xB5\xCD\xB3\xCC\xE1\xCA\xBE";  // 系统提示
const char kUpdated[] =
    "\xB9\xA7\xCF\xB2\xA3\xAC\xB3\xCC\xD0\xF2\xD2\xD1\xBE\xAD\xC9\xFD\xBC\xB6\xB5\xBD\xD7\xEE\xD0\xC2\xB0\xE6"
    "\xB1\xBE";
const char kPreparing[] = "\xBF\xAA\xCA\xBC\xD7\xBC\xB1\xB8\xC9\xFD\xBC\xB6...";
const char kDownloading[] =
    "\xBF\xAA\xCA\xBC\xCF\xC2\xD4\xD8\xCB\xF9\xD0\xE8\xD2\xAA\xCE\xC4\xBC\xFE,\xC7\xEB\xB5\xC8\xB4\xFD...";
const char kDownloaded[] =
    "\xCB\xF9\xD0\xE8\xD2\xAA\xB5\xC4\xB8\xFC\xD0\xC2\xCE\xC4\xBC\xFE\xD2\xD1\xBE\xAD\xCF\xC2\xD4\xD8\xCD\xEA"
    "\xB1\xCF...";
// 正在关闭程序并安装更新...
const char kInstalling[] =
    "\xD5\xFD\xD4\xDA\xB9\xD8\xB1\xD5\xB3\xCC\xD0\xF2\xB2\xA2\xB0\xB2\xD7\xB0\xB8\xFC\xD0\xC2...";

// Every run starts from C:\App with the staging folder below it. Files serves each name with the
// content "new " plus that name, so a test can tell an installed file from an old one, and one
// file from another.
class UpdateRunTest : public ::testing::Test {
 protected:
  // The list the run works from; its bytes are those of the list file, when the test laid one out.
  void Files(const TextList& updates, const TextList& deletes = {}) {
    // Tests that lay out update.txt do so before calling this, since the list's bytes are taken
    // from it here. The fields set below then replace what was parsed, but leave those bytes as
    // they were.
    const auto file = system.files.find("C:\\App\\update.txt");
    state.List = ParseUpdateList(file == system.files.end() ? std::string() : file->second);
    state.List->baseUrl = "http://h/u/";
    state.List->runFile = runFile;
    state.List->updateFiles = updates;
    state.List->deleteFiles = deletes;
    for (const auto& name : updates) fetcher.served[state.List->baseUrl + name] = "new " + name;
  }
  // The whole run as the start button starts it, its worker carried out here.
  void RunToEnd() {
    run.Start();
    // The slot is emptied before the worker runs, so a later round in the same test cannot call an
    // old worker again. It is empty from the start when no worker could be started.
    if (runSystem.worker) std::exchange(runSystem.worker, nullptr)();
  }
  std::vector<std::int32_t> WholePositions() const {
    std::vector<std::int32_t> positions;
    for (const auto& entry : window.log) {
      for (const char* prefix : {"WholeBar.Stepped=", "WholeBar.Position="}) {
        if (entry.rfind(prefix, 0) == 0)
          positions.push_back(std::stoi(entry.substr(std::string(prefix).size())));
      }
    }
    return positions;
  }
  // A missing entry fails the test here and yields log.size(), past every real index, so the
  // caller can go on comparing.
  std::size_t IndexOf(const std::string& entry) const {
    const auto found = std::find(window.log.begin(), window.log.end(), entry);
    EXPECT_NE(found, window.log.end()) << entry;
    return static_cast<std::size_t>(found - window.log.begin());
  }
  // A run that stopped early puts both bars back to 0 and enables the update button for another
  // try, but leaves the window open. endsShortly is set after a finished run as well, so on its
  // own it says nothing about success.
  bool EndedWithoutClose() const {
    return window.endsShortly && window.updateButtonEnabled && !window.closed &&
           window.bars.at(Bar::Whole).position == 0 && window.bars.at(Bar::CurrentFile).position == 0;
  }

  std::string runFile = "Host.exe";
  UpdaterState state = [] {
    UpdaterState folders;
    folders.AppDir = "C:\\App\\";
    folders.UpdateDir = "C:\\App\\Update\\";
    return folders;
  }();
  FakeSystem system;
  FakeRunSystem runSystem{system};
  FakeWindow window;
  FakeFetcher fetcher{system, window};
  std::unique_ptr<Crypto> crypto = NewSystemCrypto();
  // Declared last because it is built from the members above, which must exist first. It sees
  // state by reference: tests fill state.List after this object has been built, and the run still
  // works from that list.
  UpdateRun run{state, system, runSystem, window, fetcher, *crypto};
};

TEST_F(UpdateRunTest, WholeRunInOrder) {
  state.NeedRunFlag = true;
  system.files["C:\\App\\a.exe"] = "old a";
  system.files["C:\\App\\update.txt"] = "[RunData]\r\nNeedRun=1\r\nURL=x\r\n";
  Files({"a.exe", "sub\\b.dll", "c.dat"}, {"a.exe", "c.dat"});
  system.files["C:\\App\\Update\\update.txt"] = "[RunData]\r\nNeedRun=1\r\n";
  runSystem.processes = {{7, "Host.exe"}};
  std::size_t fetchedWhenHostStopped = 0;
  // Taken at the moment the host's window is asked to close; a count of 3 means that no download
  // was left by then.
  runSystem.onCloseWindow = [&] { fetchedWhenHostStopped = fetcher.fetched.size(); };
  RunToEnd();

  // The host program ran on through every download, and was stopped just before the install.
  EXPECT_EQ(fetchedWhenHostStopped, 3u);
  EXPECT_LT(IndexOf(std::string("Status=") + kDownloaded), IndexOf("CancelButton.Enabled=0"));
  EXPECT_LT(IndexOf("CancelButton.Enabled=0"), IndexOf(std::string("Status=") + kInstalling));
  // The host has to be ended before the first Move, because files it still holds could refuse to
  // be replaced.
  EXPECT_LT(std::find(system.log.begin(), system.log.end(), "Terminate 7 waiting 5000 ms"),
            std::find_if(system.log.begin(), system.log.end(),
                         [](const std::string& entry) { return entry.rfind("Move ", 0) == 0; }));
  // For n files the bar's maximum is 2 + 2n, here 8. Two steps come before the downloads, each
  // download adds one (3, 4, 5), the install jumps to the maximum, and the end of the run sets 0.
  EXPECT_EQ(WholePositions(), (std::vector<std::int32_t>{1, 2, 3, 4, 5, 8, 0}));
  EXPECT_EQ(window.bars[Bar::Whole].max, 8);
  EXPECT_LT(IndexOf(std::string("Status=") + kPreparing), IndexOf(std::string("Status=") + kDownloading));
  EXPECT_LT(IndexOf("Download http://h/u/c.dat"), IndexOf(std::string("Status=") + kDownloaded));
  EXPECT_EQ(fetcher.fetched,
            (std::vector<std::string>{"http://h/u/a.exe", "http://h/u/sub\\b.dll", "http://h/u/c.dat"}));
  // Installed, byte for byte, with nothing left aside.
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "new a.exe");
  EXPECT_EQ(system.files["C:\\App\\sub\\b.dll"], "new sub\\b.dll");
  EXPECT_EQ(system.files["C:\\App\\c.dat"], "new c.dat");
  for (const auto& [path, content] : system.files) EXPECT_EQ(path.find('~'), std::string::npos) << path;
  // The box only after every file is in place.
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].text, kUpdated);
  EXPECT_EQ(window.boxes[0].caption, kCaption);
  EXPECT_EQ(window.boxes[0].icon, BoxIcon::Information);
  EXPECT_EQ(runSystem.started, std::vector<std::string>{"C:\\App\\Host.exe"});
  EXPECT_EQ(system.files["C:\\App\\update.txt"], "[RunData]\r\nNeedRun=0\r\nURL=x\r\n");
  EXPECT_EQ(system.files["C:\\App\\Update\\update.txt"],
            "[RunData]\r\nNeedRun=1\r\n");  // control file untouched
  // The delete list names staged copies, not installed files: a.exe and c.dat go from the Update
  // folder while their installed versions stay. sub\b.dll is not in that list and keeps its staged
  // copy.
  EXPECT_FALSE(system.files.count("C:\\App\\Update\\a.exe"));
  EXPECT_FALSE(system.files.count("C:\\App\\Update\\c.dat"));
  EXPECT_TRUE(system.files.count("C:\\App\\Update\\sub\\b.dll"));
  EXPECT_TRUE(window.closed);
  EXPECT_TRUE(window.endsShortly);
  EXPECT_LT(IndexOf("EndShortly"), IndexOf("Close"));
}

TEST_F(UpdateRunTest, BarPositionsForNoFileAndOneFile) {
  Files({});
  RunToEnd();
  // With no file the maximum is 2, which the second step has already reached, so the install sets
  // the same number again.
  EXPECT_EQ(WholePositions(), (std::vector<std::int32_t>{1, 2, 2, 0}));
  EXPECT_EQ(window.boxes.size(), 1u);
  EXPECT_TRUE(window.closed);

  // The first window is closed and its log used, so the second run gets its own window and fetcher
  // over the same state. Files serves only through the fixture's fetcher, which is why the second
  // one is given the file separately.
  FakeWindow second;
  FakeFetcher secondFetcher{system, second};
  UpdateRun one{state, system, runSystem, second, secondFetcher, *crypto};
  Files({"a"});
  secondFetcher.served["http://h/u/a"] = "a";
  one.Start();
  std::exchange(runSystem.worker, nullptr)();
  EXPECT_EQ(second.bars[Bar::Whole].max, 4);
  window.log = second.log;
  EXPECT_EQ(WholePositions(), (std::vector<std::int32_t>{1, 2, 3, 4, 0}));
}

TEST_F(UpdateRunTest, NoBoxWhenAutomatic) {
  // The box is dropped for a negative and a larger value too, not just for 1. One run object
  // serves all three rounds, so it has to be startable again after it has ended.
  for (const std::int32_t mode : {1, -1, 16}) {
    state.AutoUpdateMode = mode;
    window.boxes.clear();
    Files({"a"});
    RunToEnd();
    EXPECT_TRUE(window.boxes.empty()) << mode;
    EXPECT_EQ(system.files["C:\\App\\a"], "new a");
  }
}

TEST_F(UpdateRunTest, FailedThirdOfFiveDownloadsEndsWithoutInstalling) {
  state.NeedRunFlag = true;
  Files({"1", "2", "3", "4", "5"}, {"1"});
  fetcher.served.erase("http://h/u/3");
  RunToEnd();
  // The failed request counts, so 3 is two arrivals plus the failure; files 4 and 5 are never
  // asked for. The two that arrived stay staged.
  EXPECT_EQ(fetcher.fetched.size(), 3u);
  EXPECT_TRUE(runSystem.windowsClosed.empty());  // the host program was never touched
  EXPECT_TRUE(runSystem.terminated.empty());
  EXPECT_TRUE(system.files.count("C:\\App\\Update\\1"));
  EXPECT_TRUE(system.files.count("C:\\App\\Update\\2"));
  EXPECT_FALSE(system.files.count("C:\\App\\1"));
  EXPECT_TRUE(runSystem.started.empty());
  EXPECT_FALSE(system.files.count("C:\\App\\update.txt"));
  ASSERT_EQ(window.boxes.size(), 1u);  // the download's own box, no success box
  EXPECT_EQ(window.boxes[0].text, "failed http://h/u/3");
  EXPECT_TRUE(EndedWithoutClose());
}

TEST_F(UpdateRunTest, AbsentListsEndAfterTwoStatusTextsWithoutABox) {
  // state.List is never set here, which is not the same as a list without files: that one runs to
  // the end and closes the window, while an absent list stops after step 2.
  RunToEnd();
  EXPECT_EQ(window.statusText, kDownloading);
  EXPECT_EQ(WholePositions(), (std::vector<std::int32_t>{1, 2, 0}));
  EXPECT_EQ(window.bars[Bar::Whole].max, 2);
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_TRUE(fetcher.fetched.empty());
  EXPECT_TRUE(EndedWithoutClose());
}

TEST_F(UpdateRunTest, FileThatCannotBeReplacedRollsBackEveryFile) {
  state.NeedRunFlag = true;
  Files({"a.exe", "b.dll", "c.dat"}, {"a.exe"});
  system.files["C:\\App\\a.exe"] = "old a";
  system.files["C:\\App\\b.dll"] = "old b";
  // a.exe stands before b.dll in the list, so it may already have been swapped when the failure
  // comes and then has to be restored. c.dat is new to the program folder and must not be left
  // behind there.
  system.unmovable.insert("C:\\App\\b.dll");
  RunToEnd();

  EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
  EXPECT_EQ(system.files["C:\\App\\b.dll"], "old b");
  EXPECT_FALSE(system.files.count("C:\\App\\c.dat"));
  for (const auto& [path, content] : system.files) EXPECT_EQ(path.find('~'), std::string::npos) << path;
  ASSERT_EQ(window.boxes.size(), 1u);
  EXPECT_EQ(window.boxes[0].icon, BoxIcon::Error);
  EXPECT_NE(window.boxes[0].text.find("b.dll"), std::string::npos);
  EXPECT_NE(window.boxes[0].text.find("in use"), std::string::npos);
  EXPECT_TRUE(runSystem.started.empty());
  EXPECT_TRUE(system.files.count("C:\\App\\Update\\a.exe"));  // staged files stay for the next try
  EXPECT_TRUE(EndedWithoutClose());
}

// The program folder's list is the one of the files it holds: the fetched list takes its place, with its
// signature, only once its files are in place.
TEST_F(UpdateRunTest, TheFetchedListTakesItsPlaceOnlyWithItsFiles) {
  for (const bool installable : {true, false}) {
    SCOPED_TRACE(installable);
    // Assigning a fresh fake resets its contents but keeps the object, so what run, runSystem and
    // fetcher refer to stays valid. Without it the second round would start from the files the
    // first one installed.
    system = FakeSystem();
    window = FakeWindow();
    system.files["C:\\App\\update.txt"] = "installed list";
    system.files["C:\\App\\update.txt.sig"] = "installed signature";
    system.files["C:\\App\\Update\\fetched-list.txt"] = "[RunData]\r\nNewVer=2\r\n";
    system.files["C:\\App\\Update\\fetched-list.txt.sig"] = "fetched signature";
    system.files["C:\\App\\a.exe"] = "old a";
    if (!installable) system.unmovable.insert("C:\\App\\a.exe");
    state.List = ParseUpdateList("[RunData]\r\nNewVer=2\r\n");
    state.List->baseUrl = "http://h/u/";
    state.List->updateFiles = {"a.exe"};
    fetcher.served["http://h/u/a.exe"] = "new a";
    RunToEnd();
    EXPECT_EQ(system.files["C:\\App\\update.txt"],
              installable ? "[RunData]\r\nNewVer=2\r\n" : "installed list");
    EXPECT_EQ(system.files["C:\\App\\update.txt.sig"],
              installable ? "fetched signature" : "installed signature");
    EXPECT_EQ(system.files.count("C:\\App\\Update\\fetched-list.txt"), installable ? 0u : 1u);
  }
}

TEST_F(UpdateRunTest, NewFileInAMissingFolderRollsBack) {
  Files({"a.exe", "missing\\b.dll"});
  system.files["C:\\App\\a.exe"] = "old a";
  // New content is first copied beside its target under a name ending in .new~. Failing that copy
  // stops the install before b.dll exists, and a.exe has to come out with its old bytes.
  system.uncopyableTo.insert("C:\\App\\missing\\b.dll.new~");
  RunToEnd();
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
  EXPECT_FALSE(system.files.count("C:\\App\\missing\\b.dll"));
  EXPECT_TRUE(EndedWithoutClose());
}

TEST_F(UpdateRunTest, RefusedEntriesEndTheRunBeforeAnyDownload) {
  // 升级列表列出了不允许的项目(refusal): entry
  const std::string kListNames =
      "\xC9\xFD\xBC\xB6\xC1\xD0\xB1\xED\xC1\xD0\xB3\xF6\xC1\xCB\xB2\xBB\xD4\xCA\xD0\xED\xB5\xC4\xCF\xEE\xC4"
      "\xBF(";
  const std::string kOwnFile =
      "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2\xD7\xD4\xBC\xBA\xB5\xC4\xCE\xC4\xBC\xFE";  // 升级程序自己的文件
  for (const auto& [entry, refusal] : std::vector<std::pair<std::string, std::string>>{
           {"..\\evil.dll",
            "\xB3\xCC\xD0\xF2\xCE\xC4\xBC\xFE\xBC\xD0\xD2\xD4\xCD\xE2"
            "\xB5\xC4\xCE\xC4\xBC\xFE"},             // 程序文件夹以外的文件
           {"NUL.txt", "\xC9\xE8\xB1\xB8\xC3\xFB"},  // 设备名
           {"a.dll.",
            "\xD2\xD4\xB5\xE3\xBB\xF2\xBF\xD5\xB8\xF1\xBD\xE1\xCE\xB2"
            "\xB5\xC4\xC3\xFB\xB3\xC6"},  // 以点或空格结尾的名称
           {"*.dll",
            "\xBA\xAC\xD3\xD0 Windows "
            "\xBD\xFB\xD3\xC3\xD7\xD6\xB7\xFB\xB5\xC4\xC3\xFB\xB3"
            "\xC6"},  // 含有 Windows 禁用字符的名称
           {"Update\\update.txt", kOwnFile},
           {".\\update.txt", kOwnFile},
           {"Update\\.\\release.state", kOwnFile},
           {"Update\\RELEAS~1.STA", "8.3 \xB6\xCC\xCE\xC4\xBC\xFE\xC3\xFB"},  // 8.3 短文件名
           // 以升级程序自己的扩展名结尾的名称
           {"a.dll.old~",
            "\xD2\xD4\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2\xD7\xD4\xBC\xBA"
            "\xB5\xC4\xC0\xA9\xD5\xB9\xC3\xFB\xBD\xE1"
            "\xCE\xB2\xB5\xC4\xC3\xFB\xB3\xC6"}}) {
    SCOPED_TRACE(entry);
    window = FakeWindow();
    fetcher.fetched.clear();
    Files({"a.exe", entry});
    RunToEnd();
    EXPECT_TRUE(fetcher.fetched.empty());
    ASSERT_EQ(window.boxes.size(), 1u);
    EXPECT_EQ(window.boxes[0].text, DownloadErrorText(kListNames + refusal + "): " + entry));
    EXPECT_TRUE(EndedWithoutClose());
  }
}

TEST_F(UpdateRunTest, UnsafeDeleteEntriesAndRunFileAreSkipped) {
  state.NeedRunFlag = true;
  // Has to be set before Files, which copies it into the list. The path leads out of the program
  // folder, so nothing is started, yet the run still counts as finished and closes the window.
  runFile = "..\\..\\Windows\\calc.exe";
  // Delete entries are taken from the Update folder, where .\release.state names the state file
  // laid out below. A refused entry is passed over by itself: the a after them is still deleted.
  Files({"a"}, {"C:\\boot.ini", ".\\release.state", "a"});
  system.files["C:\\boot.ini"] = "keep";
  system.files["C:\\App\\Update\\release.state"] = "state";
  RunToEnd();
  EXPECT_EQ(system.files["C:\\boot.ini"], "keep");
  EXPECT_EQ(system.files["C:\\App\\Update\\release.state"], "state");
  EXPECT_FALSE(system.files.count("C:\\App\\Update\\a"));
  EXPECT_TRUE(runSystem.started.empty());
  EXPECT_TRUE(window.closed);
}

TEST(ProcessNameMatches, Table) {
  struct Case {
    const char* exe;
    const char* name;
    bool match;
  };
  // A name matches if it equals the whole path or the part after the last separator, where a colon
  // counts too. So a name with a folder cannot match a bare Target.exe. Bytes E4 and C4 differ by
  // 0x20, just as e and E do, but they belong to different characters and must not be folded.
  for (const Case& c : std::vector<Case>{
           {"TARGET.EXE", "target.exe", true},
           {"C:\\Program Files\\App\\Target.exe", "target.exe", true},  // match A: file-name part
           {"C:\\App\\Target.exe", "c:\\app\\TARGET.exe", true},        // match B: the whole path
           {"C:\\Other\\Target.exe", "C:\\App\\Target.exe", false},
           {"Target.exe", "C:\\App\\Target.exe", false},
           {"xTarget.exe", "Target.exe", false},
           {"Target.exe2", "Target.exe", false},
           {"\xE4\xAF\xC0\xC0.exe", "\xE4\xAF\xC0\xC0.EXE", true},  // 浏览.exe: only ASCII folds
           {"\xE4\xAF\xC0\xC0.exe", "\xC4\xAF\xC0\xC0.exe", false},
           {"C:\\\xB1\x5C.exe", "\xB1\x5C.exe", true},  // 表's trail byte is no separator
           {"D:Target.exe", "Target.exe", true},
           {"", "", true}}) {
    EXPECT_EQ(ProcessNameMatches(c.exe, c.name), c.match) << c.exe << " / " << c.name;
  }
}

class HostStopTest : public ::testing::Test {
 protected:
  FakeSystem files;
  FakeRunSystem system{files};
};

TEST_F(HostStopTest, ClosesTheWindowAndEndsOnlyTheFirstMatch) {
  // Process 10 matches by its file-name part, in another case, and is ended. Process 11 would
  // match as well but is left alone, as the search stops at the first hit.
  system.processes = {{4, "System"}, {10, "C:\\App\\HOST.EXE"}, {11, "Host.exe"}};
  EXPECT_EQ(StopHostProgram(system, "Host.exe"), HostStop::Terminated);
  EXPECT_EQ(system.windowsClosed, std::vector<std::string>{"Host.exe"});
  EXPECT_EQ(system.terminated, std::vector<std::uint32_t>{10});
}

TEST_F(HostStopTest, AHostGoneOnTheCloseIsClosedAndNoWindowNoProcessIsNotRunning) {
  // No process matches Host.exe, so the result rests on the window alone: found means the host
  // went with it, not found means there was no host. Both calls ask for the close, hence two
  // entries in windowsClosed.
  system.processes = {{4, "System"}};
  EXPECT_EQ(StopHostProgram(system, "Host.exe"), HostStop::Closed);
  system.windowFound = false;
  EXPECT_EQ(StopHostProgram(system, "Host.exe"), HostStop::NotRunning);
  EXPECT_EQ(system.windowsClosed.size(), 2u);
  EXPECT_TRUE(system.terminated.empty());
}

TEST_F(HostStopTest, EmptyNameDoesNothing) {
  // An empty name equals an empty process name under ProcessNameMatches, so process 4 would be
  // ended if the empty name were not turned away first.
  system.processes = {{4, ""}};
  EXPECT_EQ(StopHostProgram(system, ""), HostStop::NotRunning);
  EXPECT_TRUE(system.windowsClosed.empty());
  EXPECT_TRUE(system.terminated.empty());
}

TEST_F(UpdateRunTest, StartButtonStartsTheWorkerAndLeavesTheHostRunning) {
  runSystem.processes = {{7, "Host.exe"}};
  Files({});
  run.Start();
  EXPECT_EQ(system.log, std::vector<std::string>{"StartWorker"});
  EXPECT_FALSE(window.updateButtonEnabled);
  EXPECT_EQ(window.cancelCaption, "\xC8\xA1\xCF\xFB\xC9\xFD\xBC\xB6");  // 取消升级
  ASSERT_TRUE(runSystem.worker);
  EXPECT_FALSE(window.closed);
  runSystem.worker();
  // No fixed pause before the install: the files are free once the host's process is gone.
  EXPECT_EQ(std::vector<std::string>(system.log.begin() + 1, system.log.begin() + 3),
            (std::vector<std::string>{"CloseWindow Host.exe", "Terminate 7 waiting 5000 ms"}));
  EXPECT_TRUE(window.closed);
  EXPECT_EQ(window.cancelCaption, "\xC8\xA1\xCF\xFB\xC9\xFD\xBC\xB6");  // never set back
}

// Whatever came of the host program, the log names it and the install goes on: a file that a host still
// running holds is the install's to refuse.
TEST_F(UpdateRunTest, TheHostStopIsLoggedAsItCameOutAndTheRunGoesOn) {
  const char kLog[] = "C:\\App\\Update\\update.log";
  SupportLogFile logFile(system, kLog, [] { return std::string("T"); });
  LogScope scope(logFile);
  // Window and process are varied separately. Terminated comes out only when the process was still
  // there to be ended; if it was absent or already gone, the window decides between Closed and
  // NotRunning.
  const struct {
    bool running;
    bool windowFound;
    ProcessEnd end;
    HostStop stop;
    const char* line;
  } cases[] = {
      {false, true, ProcessEnd::Terminated, HostStop::Closed, "Host.exe closed through its window"},
      {false, false, ProcessEnd::Terminated, HostStop::NotRunning, "not running"},
      {true, true, ProcessEnd::Gone, HostStop::Closed, "Host.exe closed through its window"},
      {true, false, ProcessEnd::Gone, HostStop::NotRunning, "not running"},
      {true, true, ProcessEnd::Terminated, HostStop::Terminated, "Host.exe terminated"},
      {true, false, ProcessEnd::Terminated, HostStop::Terminated, "Host.exe terminated"},
      {true, true, ProcessEnd::StillRunning, HostStop::StillRunning,
       "Host.exe still running, not ended within 5000 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    Files({"a"});
    runSystem.processes =
        c.running ? std::vector<ProcessEntry>{{7, "Host.exe"}} : std::vector<ProcessEntry>{};
    runSystem.windowFound = c.windowFound;
    runSystem.processEnd = c.end;
    EXPECT_EQ(StopHostProgram(runSystem, "Host.exe"), c.stop);
    // The direct call above checks only the return value; the run then stops the host itself.
    // Emptying the log leaves just the run's own lines to compare, and removing the installed file
    // makes the install report a as added in each round.
    system.files[kLog].clear();
    system.files.erase("C:\\App\\a");
    RunToEnd();
    EXPECT_EQ(system.files[kLog],
              std::string("T run: started\r\nT run: every file staged; host program ") + c.line +
                  "\r\nT install: a added\r\nT install: 1 files in place\r\nT run: finished\r\n");
    EXPECT_EQ(system.files["C:\\App\\a"], "new a");
  }
}

// 取消升级 while the files arrive ends the run with nothing installed and the host program untouched; once
// the install has begun, it is carried to its end.
TEST_F(UpdateRunTest, CancelEndsTheRunWhileFetchingButNotTheInstall) {
  runSystem.processes = {{7, "Host.exe"}};
  system.files["C:\\App\\a.exe"] = "old a";
  Files({"a.exe", "b.dll"});
  run.Start();
  // The request comes after Start but before the worker has done anything, so it has to be
  // remembered: Cancel returns true, and the worker ends the run when it gets its turn.
  EXPECT_TRUE(run.Cancel());
  std::exchange(runSystem.worker, nullptr)();
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
  EXPECT_TRUE(runSystem.windowsClosed.empty());
  EXPECT_TRUE(runSystem.terminated.empty());
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_FALSE(run.InProgress());

  FakeWindow second;
  FakeFetcher secondFetcher{system, second};
  UpdateRun installing{state, system, runSystem, second, secondFetcher, *crypto};
  for (const auto& name : state.List->updateFiles) secondFetcher.served[state.List->baseUrl + name] = "new";
  // Starts as true so that the check below fails if the callback is never reached. The callback
  // runs when the host is asked to close, which already belongs to the install, so Cancel has to
  // refuse.
  bool cancelled = true;
  runSystem.onCloseWindow = [&] { cancelled = installing.Cancel(); };
  installing.Start();
  std::exchange(runSystem.worker, nullptr)();
  EXPECT_FALSE(cancelled);
  EXPECT_FALSE(second.cancelButtonEnabled);
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "new");
  EXPECT_TRUE(second.closed);
  EXPECT_FALSE(installing.Cancel());  // after the run, nothing to cancel
}

// ApplyOnExit: everything is fetched while the host program runs, the install waits for it to end by itself
// (it is never asked to close), and no box or restart follows.
TEST_F(UpdateRunTest, ApplyOnExitInstallsOnceTheHostHasEndedByItself) {
  const char kWaiting[] =
      "\xB8\xFC\xD0\xC2\xD2\xD1\xCF\xC2\xD4\xD8\xCD\xEA\xB1\xCF,\xBD\xAB\xD4\xDA\xB3\xCC\xD0\xF2\xCD\xCB"
      "\xB3\xF6\xBA\xF3\xB0\xB2\xD7\xB0...";  // 更新已下载完毕,将在程序退出后安装...
  state.ApplyOnExit = true;
  // This flag would otherwise lead to a restart of the host and a write-back of NeedRun=0; with
  // ApplyOnExit neither may happen.
  state.NeedRunFlag = true;
  system.files["C:\\App\\update.txt"] = "[RunData]\r\nNeedRun=1\r\n";
  for (const bool running : {true, false}) {
    SCOPED_TRACE(running);
    system.files["C:\\App\\a.exe"] = "old a";
    system.log.clear();
    window = FakeWindow();
    Files({"a.exe"});
    runSystem.processes = running ? std::vector<ProcessEntry>{{4, "System"}, {7, "C:\\App\\Host.exe"}}
                                  : std::vector<ProcessEntry>{{4, "System"}};
    std::string installedWhileWaiting;
    // Records what is installed while the host still runs. With no host there is no wait, the
    // callback is not called and the string stays empty, which is the second expected value.
    runSystem.onWaitForEnd = [&] { installedWhileWaiting = system.files["C:\\App\\a.exe"]; };
    RunToEnd();
    const bool waited = std::find(system.log.begin(), system.log.end(), "WaitForEnd 7") != system.log.end();
    EXPECT_EQ(waited, running);
    EXPECT_EQ(installedWhileWaiting, running ? "old a" : "");
    EXPECT_LT(IndexOf(std::string("Status=") + kWaiting), IndexOf(std::string("Status=") + kInstalling));
    EXPECT_EQ(system.files["C:\\App\\a.exe"], "new a.exe");
    EXPECT_TRUE(runSystem.windowsClosed.empty());
    EXPECT_TRUE(runSystem.terminated.empty());
    EXPECT_TRUE(runSystem.started.empty());
    EXPECT_TRUE(window.boxes.empty());
    EXPECT_EQ(system.files["C:\\App\\update.txt"], "[RunData]\r\nNeedRun=1\r\n");  // nothing written back
    EXPECT_TRUE(window.closed);
  }
}

TEST_F(UpdateRunTest, WorkerThatCannotStartLeavesTheRunningLook) {
  runSystem.failWorker = true;
  // The window takes its running look before the worker is started, and a failed start does not
  // undo it.
  run.Start();
  EXPECT_FALSE(window.updateButtonEnabled);
  EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "StartWorker"), 0);
}

TEST_F(UpdateRunTest, NoInstallStartsOnceTheProgramIsEnding) {
  Files({"a.exe"});
  system.files["C:\\App\\a.exe"] = "old a";
  system.files["C:\\App\\Update\\fetched-list.txt"] = "fetched";
  system.files["C:\\App\\Update\\fetched-list.txt.sig"] = "signature";
  // Called ahead of the run, it bars any later install: the RunToEnd below leaves a.exe old,
  // leaves no journal, and neither shows a box nor closes the window.
  run.FinishBeforeEnd();
  // Not installed: the next run fetches it again.
  EXPECT_FALSE(system.files.count("C:\\App\\Update\\fetched-list.txt"));
  EXPECT_FALSE(system.files.count("C:\\App\\Update\\fetched-list.txt.sig"));
  RunToEnd();
  EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
  EXPECT_FALSE(system.files.count("C:\\App\\Update\\install.journal"));
  EXPECT_TRUE(window.boxes.empty());
  EXPECT_FALSE(window.closed);
}

// A program folder only administrators can write: this process installs nothing itself and writes nothing
// there; the install step does, once the user gives the rights, and this process starts the host again.
TEST_F(UpdateRunTest, AnInstallThatNeedsAdministratorRightsGoesThroughTheElevatedStep) {
  // Each row is one outcome of the elevated step. Only Failed comes with a result file, whose text
  // goes into the box; the other two failures have fixed texts.
  const struct {
    const char* name;
    ElevatedStepEnd end;
    std::string result;  // the step's result file, when it failed
    std::string box;     // empty: the success box
  } cases[] = {
      {"rights given", ElevatedStepEnd::Installed, "", ""},
      {"prompt declined", ElevatedStepEnd::Declined, "", LoggedText(TextId::ElevationDeclined)},
      {"refused by the step", ElevatedStepEnd::Failed, "The staged file is not the one the list names: a.exe",
       "The staged file is not the one the list names: a.exe"},
      // 以管理员权限运行的安装步骤无法启动,或未在时限内结束
      {"not started", ElevatedStepEnd::NotStarted, "",
       "\xD2\xD4\xB9\xDC\xC0\xED\xD4\xB1\xC8\xA8\xCF\xDE\xD4\xCB\xD0\xD0\xB5\xC4\xB0\xB2\xD7\xB0\xB2\xBD\xD6"
       "\xE8"
       "\xCE\xDE\xB7\xA8\xC6\xF4\xB6\xAF,\xBB\xF2\xCE\xB4\xD4\xDA\xCA\xB1\xCF\xDE\xC4\xDA\xBD\xE1\xCA\xF8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    system = FakeSystem();
    runSystem.started.clear();
    window = FakeWindow();
    state.InstallElevated = true;
    state.NeedRunFlag = true;
    system.files["C:\\App\\a.exe"] = "old a";
    system.files["C:\\App\\update.txt"] = "[RunData]\r\nNeedRun=1\r\n";
    system.files["C:\\App\\update.txt.sig"] = "signature";
    if (!c.result.empty()) system.files["C:\\App\\UpdateAdmin\\install.result"] = c.result;
    // Comes after update.txt is laid out, because the list handed over has to be that file's own
    // bytes, not one formatted again from the fields set here.
    Files({"a.exe"});
    runSystem.processes = {{7, "Host.exe"}};
    runSystem.elevatedStepEnd = c.end;
    std::string handedOver;
    // Looked at while the step runs, the moment at which it needs both files, whatever becomes of
    // them afterwards.
    runSystem.onElevatedStep = [&] {
      handedOver = system.files["C:\\App\\Update\\fetched-list.txt"] + "|" +
                   system.files["C:\\App\\Update\\fetched-list.txt.sig"];
    };
    RunToEnd();
    // The list and its signature handed over in the staging folder; one step asked for, with the write-back.
    EXPECT_EQ(handedOver, "[RunData]\r\nNeedRun=1\r\n|signature");
    EXPECT_EQ(std::count(system.log.begin(), system.log.end(), "ElevatedStep --elevated-install --need-run"),
              1);
    // This process neither stopped the host nor touched the program folder.
    EXPECT_TRUE(runSystem.windowsClosed.empty());
    EXPECT_TRUE(runSystem.terminated.empty());
    EXPECT_EQ(system.files["C:\\App\\a.exe"], "old a");
    // The switch --need-run passes the write-back on to the step. The fake step writes nothing, so
    // NeedRun=1 shows that this process has not written it either.
    EXPECT_EQ(system.files["C:\\App\\update.txt"], "[RunData]\r\nNeedRun=1\r\n");
    ASSERT_EQ(window.boxes.size(), 1u);
    if (c.box.empty()) {
      EXPECT_EQ(window.boxes[0].text, kUpdated);
      EXPECT_EQ(runSystem.started, std::vector<std::string>{"C:\\App\\Host.exe"});
    } else {
      EXPECT_EQ(window.boxes[0].text, DownloadErrorText(c.box));
      EXPECT_TRUE(runSystem.started.empty());
      EXPECT_TRUE(EndedWithoutClose());
    }
  }
}

}  // namespace
}  // namespace updater
