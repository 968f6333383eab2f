/*
 * Runs Win32System against the real file system, clock and mutexes. Most tests work in a
 * TempFolder of their own, pass GBK paths to the system object, and then check the outcome through
 * it or directly through Windows and std::filesystem. Replacements get the closest look:
 * BeginReplace opens and holds the target, Write collects bytes, and only Commit makes them the
 * file's content, so dropping the object earlier must leave everything as it was. The remaining
 * tests cover telling files from folders, listing, reading, moving, deleting, the single-instance
 * mutex and the wording of errors.
 */
#include "win32_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/errors.h"
#include "file_holders.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// 升级测试.txt and 升级 in GBK.
constexpr char kChineseFileName[] = "\xC9\xFD\xBC\xB6\xB2\xE2\xCA\xD4.txt";
constexpr char kChineseFolderName[] = "\xC9\xFD\xBC\xB6";

// A fresh folder under the temporary folder, removed with everything in it.
class TempFolder {
 public:
  // The process id keeps simultaneous runs apart and the counter keeps folders within one run
  // apart: process 1234 gets updater-win-tests-1234-0, then -1, and so on.
  TempFolder() {
    static std::atomic<int> counter{0};
    wchar_t temp[MAX_PATH + 1];
    ::GetTempPathW(MAX_PATH + 1, temp);
    path_ = std::filesystem::path(temp) / (L"updater-win-tests-" + std::to_wstring(::GetCurrentProcessId()) +
                                           L"-" + std::to_wstring(counter++));
    std::filesystem::create_directories(path_);
  }
  ~TempFolder() {
    // The overload with an error code does not throw for a file that cannot be removed, as a
    // destructor must not; such a file simply stays behind.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  // Each object removes its folder when it goes, so a copy would delete the folder while the other
  // still used it.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The GBK path of a name inside the folder.
  std::string operator/(const std::string& name) const { return WideToGbk(path_.wstring()) + "\\" + name; }

  // Lists the top level only, files and folders alike. The order of a directory iteration is
  // unspecified, so the names are sorted to be comparable with a fixed list.
  std::vector<std::wstring> Names() const {
    std::vector<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(path_))
      names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

 private:
  std::filesystem::path path_;
};

// Opens the file as another program would that only wants to read it, sharing everything.
DWORD OpenForReadingError(const std::string& path) {
  // Since this open shares everything, a sharing violation can only come from the way somebody
  // else holds the file.
  const HANDLE file = ::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  // The error code is read before any other call can overwrite it.
  if (file == INVALID_HANDLE_VALUE) return ::GetLastError();
  ::CloseHandle(file);
  return ERROR_SUCCESS;
}

// GoogleTest builds a new fixture object for each test, so every test starts with an empty folder.
class Win32SystemTest : public ::testing::Test {
 protected:
  Win32System system_;
  TempFolder folder_;
};

TEST_F(Win32SystemTest, ReplacementHoldsTheTargetExclusivelyUntilItEnds) {
  const std::string path = folder_ / "update.txt";
  ASSERT_TRUE(system_.WriteFile(path, "old"));
  {
    // Kept in a variable so that the hold lasts to the end of the block, through both attempts to
    // open the file.
    auto replacement = system_.BeginReplace(path);
    EXPECT_EQ(OpenForReadingError(path), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    try {
      system_.BeginReplace(path);
      ADD_FAILURE() << "a second replacement of the same file opened it";
    } catch (const SystemError& error) {
      EXPECT_EQ(std::string(error.what()),
                "Cannot open file \"" + path + "\": " + SystemErrorMessage(ERROR_SHARING_VIOLATION));
    }
    // Written but never committed: after the block the old content must still be there, and no
    // helper file beside it.
    replacement->Write("new", 3);
  }
  EXPECT_EQ(OpenForReadingError(path), static_cast<DWORD>(ERROR_SUCCESS));
  EXPECT_EQ(system_.ReadFile(path), "old");
  EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{L"update.txt"});
}

TEST_F(Win32SystemTest, CommitPutsTheWrittenBytesInPlace) {
  for (const bool existed : {true, false}) {
    SCOPED_TRACE(existed ? "over an existing file" : "new file");
    const std::string path = folder_ / "a.dll";
    // Clears what the first pass left. On that pass there is nothing to delete, and the result is
    // deliberately not checked.
    system_.DeleteFile(path);
    if (existed) {
      ASSERT_TRUE(system_.WriteFile(path, "the old content, longer than the new one"));
    }

    auto replacement = system_.BeginReplace(path);
    replacement->Write("new", 3);
    // A blank, seven letters, a zero and the exclamation mark make 10 bytes. With the 3 before
    // them that is the 13 compared below, so the zero must not end the data and the second piece
    // must follow the first.
    replacement->Write(" content\0!", 10);
    replacement->Commit();
    // Ended before the folder is listed, so that the listing shows what is left once the
    // replacement is completely over.
    replacement.reset();

    EXPECT_EQ(system_.ReadFile(path), std::string("new content\0!", 13));
    EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{L"a.dll"}) << "nothing left beside the target";
  }
}

TEST_F(Win32SystemTest, ReplacementWithoutCommitLeavesTheFolderAsItWas) {
  const std::string kept = folder_ / "kept.txt";
  ASSERT_TRUE(system_.WriteFile(kept, "old"));
  // The temporary replacement dies at the end of this statement, so the file can be read on the
  // next line.
  system_.BeginReplace(kept)->Write("partial", 7);
  EXPECT_EQ(system_.ReadFile(kept), "old");

  const std::string created = folder_ / "created.txt";
  {
    // For a target that does not exist yet, beginning creates it; without a commit, the end has to
    // remove it again.
    auto replacement = system_.BeginReplace(created);
    replacement->Write("partial", 7);
    EXPECT_TRUE(system_.FileExists(created)) << "the target is held open meanwhile";
  }
  EXPECT_FALSE(system_.FileExists(created));
  EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{L"kept.txt"});
}

TEST_F(Win32SystemTest, BeginReplaceFailureNamesThePathAndTheReason) {
  const std::string path = folder_ / "missing\\update.txt";
  try {
    system_.BeginReplace(path);
    FAIL() << "opened a file in a missing folder";
  } catch (const SystemError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot open file \"" + path + "\": " + SystemErrorMessage(ERROR_PATH_NOT_FOUND));
  }
  // The failed attempt must not have created the missing folder on the way.
  EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{});
}

TEST_F(Win32SystemTest, ChineseGbkNamesReachTheDiskAsTheirCharacters) {
  const std::string folder = folder_ / kChineseFolderName;
  system_.CreateDirectory(folder);
  EXPECT_TRUE(system_.DirectoryExists(folder));

  const std::string file = folder + "\\" + kChineseFileName;
  ASSERT_TRUE(system_.WriteFile(file, "abc"));
  // The names are compared as UTF-16 read from the disk, so a wrong code page cannot cancel itself
  // out by being used for both writing and reading.
  EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{L"\u5347\u7EA7"});
  EXPECT_TRUE(
      std::filesystem::exists(std::filesystem::path(GbkToWide(folder)) / L"\u5347\u7EA7\u6D4B\u8BD5.txt"));
  EXPECT_TRUE(system_.FileExists(file));
  EXPECT_EQ(system_.ReadFile(file), "abc");

  auto replacement = system_.BeginReplace(file);
  replacement->Write("xyz", 3);
  replacement->Commit();
  // The replacement object is still alive here, so Commit itself has to let go of the target for
  // this read to succeed.
  EXPECT_EQ(system_.ReadFile(file), "xyz");

  EXPECT_TRUE(system_.DeleteFile(file));
  EXPECT_FALSE(system_.FileExists(file));
  // Deleting a file that is already gone gives false and no exception.
  EXPECT_FALSE(system_.DeleteFile(file));
}

TEST_F(Win32SystemTest, FileAndFolderTestsTellThemApart) {
  const std::string file = folder_ / "file.txt";
  const std::string folder = folder_ / "Update";
  ASSERT_TRUE(system_.WriteFile(file, ""));
  system_.CreateDirectory(folder);

  EXPECT_TRUE(system_.FileExists(file));
  EXPECT_FALSE(system_.DirectoryExists(file));
  EXPECT_FALSE(system_.FileExists(folder));
  // A trailing backslash must not turn a folder into a file, and the folder test below has to
  // accept both spellings.
  EXPECT_FALSE(system_.FileExists(folder + "\\"));
  EXPECT_TRUE(system_.DirectoryExists(folder));
  EXPECT_TRUE(system_.DirectoryExists(folder + "\\"));
  EXPECT_FALSE(system_.FileExists(folder_ / "none"));
  EXPECT_FALSE(system_.DirectoryExists(folder_ / "none"));
  // A missing file reads as no value, an empty one as an empty string; callers can tell the two
  // apart.
  EXPECT_EQ(system_.ReadFile(folder_ / "none"), std::nullopt);
  EXPECT_EQ(system_.ReadFile(file), "");
  // A name is a name: a wildcard matches no other file.
  for (const char* pattern : {"*", "*.txt", "fil?.txt", "file.*", "f*"}) {
    // Each of these patterns would match the existing file.txt in a wildcard search, so a lookup
    // that searched by pattern would wrongly report a file.
    EXPECT_FALSE(system_.FileExists(folder_ / pattern)) << pattern;
  }
}

TEST_F(Win32SystemTest, AFoldersListingNamesItsFilesButNotItsFolders) {
  ASSERT_TRUE(system_.WriteFile(folder_ / "a.txt", ""));
  ASSERT_TRUE(system_.WriteFile(folder_ / kChineseFileName, ""));
  system_.CreateDirectory(folder_ / "Update");
  // Dividing by an empty name gives the folder's path with a trailing backslash.
  auto names = system_.FileNamesIn(folder_ / "");
  ASSERT_TRUE(names.has_value());
  // binary_search below needs sorted names.
  std::sort(names->begin(), names->end());
  // A short name may come beside the long one; it names the same file.
  EXPECT_TRUE(std::binary_search(names->begin(), names->end(), std::string("a.txt")));
  EXPECT_TRUE(std::binary_search(names->begin(), names->end(), std::string(kChineseFileName)));
  // FileExists is false for folders, so this also fails if the subfolder Update is in the listing.
  for (const std::string& name : *names) EXPECT_TRUE(system_.FileExists(folder_ / name)) << name;
  EXPECT_EQ(system_.FileNamesIn(folder_ / "none\\"), std::nullopt);
}

TEST_F(Win32SystemTest, TheClockIsUtcSecondsSince1970) {
  // The clock is read before and after the call, so the value is checked against a range and a
  // second's change in between does no harm.
  const auto before = static_cast<std::int64_t>(std::time(nullptr));
  const std::int64_t now = system_.UtcSeconds();
  EXPECT_GE(now, before);
  EXPECT_LE(now, static_cast<std::int64_t>(std::time(nullptr)));
}

TEST_F(Win32SystemTest, OpenForReadingGivesTheFileInPiecesWhileOthersWriteIt) {
  const std::string path = folder_ / kChineseFileName;
  std::string content(300000, '\0');
  // Since 7 and 256 have no common factor, any 256 bytes in a row hold every byte value, zeros and
  // line breaks included; a text-mode conversion would show.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(system_.WriteFile(path, content));
  // Another program keeps the file open for writing (the host program's log, say): reading still works.
  FileHandle writer(::CreateFileW(GbkToWide(path).c_str(), GENERIC_WRITE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);

  // The writer's open handle means that the reader has to share writing, or its own open would be
  // refused.
  const auto reader = system_.OpenForReading(path);
  ASSERT_NE(reader, nullptr);
  std::string read;
  // Smaller than the file: 300000 bytes are four full pieces of 65536 and a rest of 37856.
  char piece[65536];
  while (const std::size_t count = reader->Read(piece, sizeof piece)) read.append(piece, count);
  EXPECT_EQ(read, content);
  // Reading on after the end keeps giving 0, with no error.
  EXPECT_EQ(reader->Read(piece, sizeof piece), 0u);

  EXPECT_EQ(system_.OpenForReading(folder_ / "none"), nullptr);
  system_.CreateDirectory(folder_ / "Update");
  EXPECT_EQ(system_.OpenForReading(folder_ / "Update"), nullptr);
}

TEST_F(Win32SystemTest, OpenForRandomAccessReadsAtAnyOffsetAndRefusesToReadPastTheEnd) {
  const std::string path = folder_ / kChineseFileName;
  std::string content(300000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7);
  ASSERT_TRUE(system_.WriteFile(path, content));

  const auto reader = system_.OpenForRandomAccess(path);
  ASSERT_NE(reader, nullptr);
  EXPECT_EQ(reader->Size(), content.size());
  // The offsets go back and forth, so each read has to start from its own offset and not from
  // where the last one stopped. The furthest ends at 290000, inside the file.
  for (const std::size_t offset : {std::size_t{250000}, std::size_t{0}, std::size_t{123457}}) {
    std::string piece(40000, '\0');
    reader->ReadAt(offset, piece.data(), piece.size());
    EXPECT_EQ(piece, content.substr(offset, piece.size())) << offset;
  }
  char beyond[16];
  // Only 8 of the 16 bytes asked for exist; the reader throws instead of returning a short piece.
  EXPECT_THROW(reader->ReadAt(content.size() - 8, beyond, sizeof beyond), SystemError);

  EXPECT_EQ(system_.OpenForRandomAccess(folder_ / "none"), nullptr);
  system_.CreateDirectory(folder_ / "Update");
  EXPECT_EQ(system_.OpenForRandomAccess(folder_ / "Update"), nullptr);
}

TEST_F(Win32SystemTest, CreateDirectoryFailureNamesThePathAndTheReason) {
  // The path ends in a backslash, and the message has to repeat it exactly as given.
  const std::string path = folder_ / "missing\\Update\\";
  try {
    system_.CreateDirectory(path);
    FAIL() << "created a folder under a missing one";
  } catch (const SystemError& error) {
    EXPECT_EQ(std::string(error.what()),
              "Cannot create folder \"" + path + "\": " + SystemErrorMessage(ERROR_PATH_NOT_FOUND));
  }
}

TEST_F(Win32SystemTest, WriteFileReplacesTheWholeFileOrReportsFailure) {
  const std::string path = folder_ / "update.txt";
  ASSERT_TRUE(system_.WriteFile(path, "[RunData]\r\nNeedRun=1\r\nmore lines\r\n"));
  // The second text has 22 bytes, the first 34: without truncation the line "more lines" would
  // survive at the end.
  ASSERT_TRUE(system_.WriteFile(path, "[RunData]\r\nNeedRun=0\r\n"));
  EXPECT_EQ(system_.ReadFile(path), "[RunData]\r\nNeedRun=0\r\n");
  EXPECT_EQ(folder_.Names(), std::vector<std::wstring>{L"update.txt"});

  // A missing folder is reported as false here, whereas BeginReplace throws for it.
  EXPECT_FALSE(system_.WriteFile(folder_ / "missing\\update.txt", "x"));
}

TEST_F(Win32SystemTest, ModuleFileNameIsThisProgramsFile) {
  const std::string path = system_.ModuleFileName();
  // "\win_tests.exe" has 14 characters; a shorter path would make the subtraction below wrap
  // around.
  ASSERT_GT(path.size(), 14u);
  EXPECT_EQ(path.substr(path.size() - 14), "\\win_tests.exe");
  EXPECT_TRUE(system_.FileExists(path));
}

TEST_F(Win32SystemTest, SingleInstanceMutexIsHeldUntilItsOwnerGoes) {
  // The process id keeps two runs of the tests at the same time from blocking each other.
  const std::string name = "updater-win-tests-mutex-" + std::to_string(::GetCurrentProcessId());
  auto first = std::make_unique<Win32System>();
  ASSERT_TRUE(first->AcquireSingleInstance(name));
  // This second object is gone at the end of the line, and its failed attempt must not disturb the
  // first one's hold.
  EXPECT_FALSE(Win32System().AcquireSingleInstance(name));
  // The mutex belongs to the object, so destroying it is what frees the name for the next attempt.
  first.reset();
  EXPECT_TRUE(Win32System().AcquireSingleInstance(name));
}

TEST(Win32System, MoveFileReplacesWithoutLeavingTheSource) {
  TempFolder folder;
  Win32System system;
  ASSERT_TRUE(system.WriteFile(folder / "a", "new"));
  ASSERT_TRUE(system.WriteFile(folder / kChineseFileName, "old"));
  // The target exists already, so the move has to overwrite it.
  system.MoveFile(folder / "a", folder / kChineseFileName);
  EXPECT_EQ(system.ReadFile(folder / kChineseFileName), "new");
  EXPECT_FALSE(system.FileExists(folder / "a"));
}

TEST(Win32System, DeleteFileRemovesAReadOnlyFile) {
  TempFolder folder;
  Win32System system;
  const std::string path = folder / kChineseFileName;
  ASSERT_TRUE(system.WriteFile(path, "kept"));
  // Windows' own delete call refuses a file with this attribute, so DeleteFile has to deal with it
  // first.
  ASSERT_TRUE(::SetFileAttributesW(GbkToWide(path).c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_TRUE(system.DeleteFile(path));
  EXPECT_FALSE(system.FileExists(path));
  EXPECT_FALSE(system.DeleteFile(path));
}

// A file held open without sharing cannot be moved: the message names both paths, the system's reason and,
// where the Restart Manager can tell, the process holding it.
TEST(Win32System, MoveFileOfAHeldFileNamesWhoHoldsIt) {
  TempFolder folder;
  Win32System system;
  const std::string held = folder / kChineseFileName;
  ASSERT_TRUE(system.WriteFile(held, "old"));
  // Copied out of the handler because the exception's text ends with it. If the move did not
  // throw, this stays empty and the check of the wording fails.
  std::string message;
  std::vector<std::string> holders;
  {
    // A share mode of 0 refuses every other open, including the one for deletion that a move
    // needs.
    const FileHandle open(::CreateFileW(GbkToWide(held).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(open);
    try {
      system.MoveFile(held, held + ".old~");
    } catch (const SystemError& error) {
      message = error.what();
    }
    // Asked while the handle is still open; after the block nobody would hold the file.
    holders = ProcessesHolding(held);
  }
  EXPECT_EQ(message.rfind("Cannot move \"" + held + "\" to \"" + held + ".old~\": ", 0), 0u) << message;
  // Readable again because the block has closed the handle, and still under its old name: the
  // failed move changed nothing.
  EXPECT_EQ(system.ReadFile(held), "old");
  EXPECT_FALSE(system.FileExists(held + ".old~"));

  // Where the Restart Manager names nobody (Wine's does not), there is no holder to check.
  if (holders.empty()) GTEST_SKIP() << "the Restart Manager here names no process holding a file";
  const std::string self = "win_tests.exe (process " + std::to_string(::GetCurrentProcessId()) + ")";
  // Looked up in the list instead of compared with it, since another program may hold the file at
  // the same moment.
  EXPECT_NE(std::find(holders.begin(), holders.end(), self), holders.end());
  EXPECT_NE(message.find(" It is in use by: "), std::string::npos) << message;
}

}  // namespace
}  // namespace updater::win
