/*
 * Keeps a file system in memory: files maps full paths to contents, and directories holds folder
 * names ending in a backslash. Readers, replacements and appenders work on that shared state,
 * mostly through a reference to the FakeSystem, which must outlive them. Moves, copies, deletions
 * and whole-file writes are logged, then counted by Change, which can end the run there, and only
 * then tested against the paths set to fail. Commits of replacements are logged but not counted.
 */
#include "support/fake_system.h"

#include <algorithm>

#include "base/errors.h"
#include "base/memory_reader.h"

namespace updater::testing {
namespace {

class FakeReplacement : public FileReplacement {
 public:
  FakeReplacement(FakeSystem& system, std::string path) : system_(system), path_(std::move(path)) {}
  // Held here until Commit, so a replacement dropped halfway leaves the old file untouched.
  void Write(const char* data, std::size_t size) override { content_.append(data, size); }
  void Commit() override {
    system_.files[path_] = content_;
    system_.log.push_back("Commit " + path_);
  }

 private:
  FakeSystem& system_;
  std::string path_;
  std::string content_;
};

// The partial file lives among the files, so that it outlives the replacement as a real one does.
class FakeResumableReplacement : public ResumableReplacement {
 public:
  FakeResumableReplacement(FakeSystem& system, std::string path, std::string partial)
      : system_(system), path_(std::move(path)), partial_(std::move(partial)) {
    // The lookup itself creates an empty partial file when there is none, and keeps the bytes of
    // an earlier one, from which a download can resume.
    system_.files[partial_];
  }
  void Write(const char* data, std::size_t size) override { system_.files[partial_].append(data, size); }
  std::uint64_t Size() override { return system_.files[partial_].size(); }
  void StartOver() override { system_.files[partial_].clear(); }
  void Commit() override {
    system_.files[path_] = system_.files[partial_];
    // The partial name is gone after this; calling Size or Write later would create it again,
    // empty.
    system_.files.erase(partial_);
    system_.log.push_back("Commit " + path_);
  }

 private:
  FakeSystem& system_;
  std::string path_;
  std::string partial_;
};

// Reads a copy of the file's content as it was when opened.
class FakeReader : public FileReader {
 public:
  FakeReader(FakeSystem& system, std::string path, std::string content)
      : system_(system), path_(std::move(path)), content_(std::move(content)) {}
  std::size_t Read(char* data, std::size_t size) override {
    // Notes the size asked for, not the bytes returned, so a test can see how large a buffer the
    // caller used.
    system_.largestRead = std::max(system_.largestRead, size);
    // An unreadable file opens here and fails only when read, whereas OpenForRandomAccess refuses
    // it at once.
    if (system_.unreadable.count(path_) != 0) throw SystemError("Cannot read file \"" + path_ + "\"");
    const std::size_t count = std::min(size, content_.size() - offset_);
    content_.copy(data, count, offset_);
    offset_ += count;
    return count;
  }

 private:
  FakeSystem& system_;
  std::string path_;
  std::string content_;
  std::size_t offset_ = 0;
};

// Callers add one backslash back, so "C:\App" and "C:\App\" both become the key "C:\App\".
std::string WithoutTrailingSlash(std::string path) {
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return path;
}

}  // namespace

bool FakeSystem::AcquireSingleInstance(const std::string& name) {
  log.push_back("Mutex " + name);
  return mutexesHeldElsewhere.count(name) == 0;
}

bool FakeSystem::DirectoryExists(const std::string& path) {
  return directories.count(WithoutTrailingSlash(path) + "\\") != 0;
}

// The folder must end in a backslash, because the entry is appended as it stands. For "C:\App\"
// and "a\b" the paths tested are "C:\App\a" and then "C:\App\a\b"; the folder's own parents are
// not looked at.
bool FakeSystem::CrossesReparsePoint(const std::string& folder, const std::string& entry) {
  std::string path = folder;
  for (std::size_t start = 0; start <= entry.size();) {
    // For the last part find gives npos, which min cuts to the entry's length; start then passes
    // that length and the loop ends.
    const std::size_t end = std::min(entry.find('\\', start), entry.size());
    path += entry.substr(start, end - start);
    if (reparsePoints.count(path)) return true;
    path += '\\';
    start = end + 1;
  }
  return false;
}

void FakeSystem::CreateDirectory(const std::string& path) {
  log.push_back("CreateDirectory " + path);
  if (failingDirectories.count(path) != 0) throw SystemError("Cannot create folder " + path);
  directories.insert(WithoutTrailingSlash(path) + "\\");
}

void FakeSystem::Change() {
  // With dieAtChange at 2 and changes counted from 0, two changes pass and the third throws. The
  // count does not move on a throw, so later changes throw as well. A negative value turns this
  // off.
  if (dieAtChange >= 0 && changes >= dieAtChange) throw ProcessDied();
  ++changes;
}

void FakeSystem::MoveFile(const std::string& from, const std::string& to) {
  log.push_back("Move " + from + " > " + to);
  // Comes before the checks, so a move that is then refused still uses up a number.
  Change();
  if (!files.count(from) || unmovable.count(from)) throw SystemError("in use: " + from);
  files[to] = files[from];
  files.erase(from);
}

void FakeSystem::CopyFile(const std::string& from, const std::string& to) {
  log.push_back("Copy " + from + " > " + to);
  Change();
  if (!files.count(from) || uncopyableTo.count(to)) throw SystemError("cannot copy to " + to);
  files[to] = files[from];
}

bool FakeSystem::DeleteFile(const std::string& path) {
  log.push_back("DeleteFile " + path);
  Change();
  if (undeletableFiles.count(path) != 0) return false;
  // False also when there was no such file, so callers cannot tell that from a refused deletion.
  return files.erase(path) != 0;
}

std::optional<std::string> FakeSystem::ReadFile(const std::string& path) {
  ++reads[path];
  const auto found = files.find(path);
  if (found == files.end() || unreadable.count(path) != 0) return std::nullopt;
  return found->second;
}

// Ignores unreadable: such a file still has a size, though ReadFile gives nothing for it.
std::optional<std::uint64_t> FakeSystem::FileSize(const std::string& path) {
  const auto found = files.find(path);
  if (found == files.end()) return std::nullopt;
  return found->second.size();
}

std::unique_ptr<FileReader> FakeSystem::OpenForReading(const std::string& path) {
  ++opened[path];
  const auto found = files.find(path);
  if (found == files.end()) return nullptr;
  return std::make_unique<FakeReader>(*this, path, found->second);
}

std::unique_ptr<RandomAccessReader> FakeSystem::OpenForRandomAccess(const std::string& path) {
  ++opened[path];
  const auto found = files.find(path);
  if (found == files.end() || unreadable.count(path) != 0) return nullptr;
  // A copy, as a file opened elsewhere keeps its content while this one is replaced.
  struct Copy final : RandomAccessReader {
    // The reader is built from the member content, which must therefore stay declared before it.
    explicit Copy(std::string bytes) : content(std::move(bytes)), reader(content) {}
    std::uint64_t Size() override { return reader.Size(); }
    void ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
      reader.ReadAt(offset, data, size);
    }
    std::string content;
    MemoryReader reader;
  };
  return std::make_unique<Copy>(found->second);
}

std::optional<std::vector<std::string>> FakeSystem::FileNamesIn(const std::string& folder) {
  log.push_back("FileNamesIn " + folder);
  if (unlistable.count(folder) != 0) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& [path, content] : files) {
    // Keeps direct children only, and needs the folder's closing backslash: for "C:\App\",
    // "C:\App\a.txt" gives "a.txt" and "C:\App\Sub\b" is passed over. A folder without files gives
    // an empty list, not nullopt.
    if (path.starts_with(folder) && path.find('\\', folder.size()) == std::string::npos)
      names.push_back(path.substr(folder.size()));
  }
  return names;
}

std::unique_ptr<AppendingFile> FakeSystem::OpenForAppending(const std::string& path) {
  if (unwritable.count(path) != 0) return nullptr;
  struct Appending final : AppendingFile {
    Appending(FakeSystem& owner, std::string name) : system(owner), path(std::move(name)) {
      // Opening creates the file if it is missing; otherwise the count starts from its present
      // length.
      size = system.files[path].size();
    }
    // Follows the path as an open handle would not: enough for lines added while nobody renames it.
    bool Append(std::string_view bytes) override {
      system.files[path] += bytes;
      // Counted separately from the file, so Size does not notice when another call replaces the
      // content.
      size += bytes.size();
      return true;
    }
    std::uint64_t Size() override { return size; }
    FakeSystem& system;
    std::string path;
    std::uint64_t size = 0;
  };
  return std::make_unique<Appending>(*this, path);
}

bool FakeSystem::WriteFile(const std::string& path, const std::string& contents) {
  log.push_back("WriteFile " + path);
  Change();
  if (unwritable.count(path) != 0) return false;
  files[path] = contents;
  return true;
}

std::unique_ptr<FileReplacement> FakeSystem::BeginReplace(const std::string& path) {
  log.push_back("BeginReplace " + path);
  // A locked file is refused at the start, before the caller has written anything.
  if (lockedFiles.count(path) != 0) {
    throw SystemError("Cannot open file \"" + path + "\": the file is in use by another process.");
  }
  return std::make_unique<FakeReplacement>(*this, path);
}

std::unique_ptr<ResumableReplacement> FakeSystem::BeginResumableReplace(const std::string& path,
                                                                        const std::string& partialPath) {
  // Logged with the same words as a plain replacement, so the log does not tell the two apart.
  log.push_back("BeginReplace " + path);
  if (lockedFiles.count(path) != 0) {
    throw SystemError("Cannot open file \"" + path + "\": the file is in use by another process.");
  }
  return std::make_unique<FakeResumableReplacement>(*this, path, partialPath);
}

void FakeSystem::OpenPage(const std::string& url, PageOwner owner) {
  shellOpened.push_back(url);
  log.push_back("OpenPage " + url + (owner == PageOwner::MainWindow ? " owned" : ""));
}

}  // namespace updater::testing
