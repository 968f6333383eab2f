// An in-memory file system and shell for the core's tests. Paths are compared byte for byte.
#pragma once

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/ports.h"

namespace updater::testing {

struct ProcessDied {};

class FakeSystem : public System {
 public:
  std::string moduleFileName = "C:\\App\\Update.exe";
  std::map<std::string, std::string> files;
  std::set<std::string> directories{"C:\\App\\"};
  std::set<std::string> mutexesHeldElsewhere;
  std::set<std::string> lockedFiles;  // opened exclusively by another process
  std::set<std::string> undeletableFiles;
  std::set<std::string> failingDirectories;  // cannot be created
  std::set<std::string> unmovable;           // held open by another process
  std::set<std::string> unwritable;
  std::set<std::string> unlistable;     // folders whose listing fails
  std::set<std::string> unreadable;     // there, but every read fails (whole or opened)
  std::set<std::string> uncopyableTo;   // a missing folder, a full disk
  std::set<std::string> reparsePoints;  // junctions and links, as full paths without a trailing '\'
  std::map<std::string, int> reads;     // ReadFile calls by path
  std::map<std::string, int> opened;    // OpenForReading calls by path
  std::size_t largestRead = 0;          // the most one FileReader::Read was asked for
  std::vector<std::string> shellOpened;
  std::vector<std::string> log;
  std::int64_t now = 1'800'000'000;  // 2027-01-15 08:00 UTC

  // The process dies at the change with this number (counted from 0): that change and every later one throw
  // ProcessDied, which no handler of the program catches but catch (...).
  int dieAtChange = -1;
  int changes = 0;
  // Counts a change of the files; throws ProcessDied from the chosen one on.
  void Change();

  std::string ModuleFileName() override { return moduleFileName; }
  bool AcquireSingleInstance(const std::string& name) override;
  bool DirectoryExists(const std::string& path) override;
  void CreateDirectory(const std::string& path) override;
  bool FileExists(const std::string& path) override { return files.count(path) != 0; }
  bool CrossesReparsePoint(const std::string& folder, const std::string& entry) override;
  std::optional<std::vector<std::string>> FileNamesIn(const std::string& folder) override;
  bool DeleteFile(const std::string& path) override;
  std::optional<std::string> ReadFile(const std::string& path) override;
  std::optional<std::uint64_t> FileSize(const std::string& path) override;
  std::unique_ptr<FileReader> OpenForReading(const std::string& path) override;
  std::unique_ptr<RandomAccessReader> OpenForRandomAccess(const std::string& path) override;
  std::unique_ptr<AppendingFile> OpenForAppending(const std::string& path) override;
  bool WriteFile(const std::string& path, const std::string& contents) override;
  void MoveFile(const std::string& from, const std::string& to) override;
  void CopyFile(const std::string& from, const std::string& to) override;
  std::unique_ptr<FileReplacement> BeginReplace(const std::string& path) override;
  std::unique_ptr<ResumableReplacement> BeginResumableReplace(const std::string& path,
                                                              const std::string& partialPath) override;
  void OpenPage(const std::string& url, PageOwner owner) override;
  std::int64_t UtcSeconds() override { return now; }
};

// Draws the numbers it is given, in turn (the last one again once they run out), and counts the draws.
class FakeRandom : public Random {
 public:
  std::vector<std::uint32_t> numbers{0};
  int draws = 0;
  std::uint32_t Below(std::uint32_t bound) override {
    const std::size_t at = std::min(static_cast<std::size_t>(draws), numbers.size() - 1);
    ++draws;
    return numbers[at] % bound;
  }
};

}  // namespace updater::testing
