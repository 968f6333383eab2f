/*
 * Carries out the updater's file work, single-instance check, page opening and clock through Win32
 * calls, converting GBK paths to UTF-16 on the way in. Some methods report failure by throwing
 * SystemError, others by returning false, null or an empty optional, so callers must know which
 * kind they use. A replacement object holds the target from its constructor on, gathers the new
 * bytes in a second file through Write, and puts that file in the target's place in Commit. If
 * Commit does not succeed, the destructor lets the target go and deletes it if the constructor had
 * created it.
 */
#include "win32_system.h"

#include <shellapi.h>

#include <atomic>
#include <climits>
#include <cwchar>
#include <iterator>
#include <utility>

#include "base/catalogue.h"
#include "base/errors.h"
#include "com.h"
#include "file_holders.h"
#include "release/paths.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// Takes the error code as an argument because cleanup between the failure and the throw can change
// the thread's last error; callers that clean up first save the code before.
SystemError FileError(TextId what, const std::string& path, DWORD code) {
  return SystemError(Reason(what, {path, SystemErrorMessage(code)}));
}

// Writes the whole piece, however large; false with the thread's last error set on failure.
bool WriteAll(HANDLE file, const char* data, std::size_t size) {
  while (size > 0) {
    // WriteFile counts in a DWORD, so larger buffers go out in pieces of at most 1 GiB: 2.5 GiB
    // becomes pieces of 1, 1 and 0.5 GiB. A size of zero writes nothing and succeeds.
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD written = 0;
    if (!::WriteFile(file, data, piece, &written, nullptr)) return false;
    // A call that succeeds without taking any bytes would keep this loop running for ever. It is
    // turned into a write error, so that callers reading the last error find a cause.
    if (written == 0) {
      ::SetLastError(ERROR_WRITE_FAULT);
      return false;
    }
    data += written;
    size -= written;
  }
  return true;
}

// A new, exclusively opened file beside target whose name nobody else uses.
std::pair<FileHandle, std::wstring> CreateTempBeside(const std::wstring& target) {
  // Shared by all threads of the process: the process id keeps other running processes apart, the
  // counter keeps calls within this one apart.
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix = "." + Hex(::GetCurrentProcessId()) + "-" + Hex(counter++) + ".tmp";
    std::wstring name = target + std::wstring(suffix.begin(), suffix.end());
    // CREATE_NEW refuses a name that exists, such as one left by an earlier process with the same
    // id, and the next attempt takes the next counter value. Any other error would come again
    // under a new name, so it ends the loop. On failure the returned handle is empty, which
    // callers must check.
    FileHandle file(
        ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file) return {std::move(file), std::move(name)};
    if (::GetLastError() != ERROR_FILE_EXISTS && ::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  return {};
}

// The target of a replacement, opened with share mode 0: nobody else reads or writes it while it is being
// replaced. created tells whether it was missing (and so must go again unless replaced).
FileHandle HoldTarget(const std::string& path, const std::wstring& widePath, bool& created) {
  // OPEN_ALWAYS creates an empty file when the target is missing, so its name is held in both
  // cases. A target that another program has open makes this fail before any new bytes are
  // written.
  FileHandle target(::CreateFileW(widePath.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) throw FileError(TextId::CannotOpenFile, path, ::GetLastError());
  // On success OPEN_ALWAYS still sets the last error: ERROR_ALREADY_EXISTS for a file that was
  // there, zero for one just made. It must be read before another system call replaces it.
  created = ::GetLastError() != ERROR_ALREADY_EXISTS;
  return target;
}

// Replaces a file through a temporary one in the same folder, so the target's old contents stay
// untouched until the rename in Commit. The temporary file does not survive an abandoned
// replacement.
class Win32FileReplacement final : public FileReplacement {
 public:
  explicit Win32FileReplacement(std::string path) : path_(std::move(path)), widePath_(GbkToWide(path_)) {
    target_ = HoldTarget(path_, widePath_, createdTarget_);

    auto [temp, tempPath] = CreateTempBeside(widePath_);
    if (!temp) {
      const DWORD code = ::GetLastError();
      // The destructor does not run for an object whose constructor throws, so the target has to
      // be let go here. The code was saved first because Discard makes system calls of its own.
      Discard();
      throw FileError(TextId::CannotCreateBeside, path_, code);
    }
    temp_ = std::move(temp);
    tempPath_ = std::move(tempPath);
  }

  ~Win32FileReplacement() override {
    if (!committed_) Discard();
  }

  void Write(const char* data, std::size_t size) override {
    // Commit closes temp_, so a Write after it ends here instead of reaching WriteFile with a
    // closed handle.
    if (!temp_) throw SystemError(Reason(TextId::CannotWriteFile, {path_, LoggedText(TextId::FileClosed)}));
    if (!WriteAll(temp_.Get(), data, size)) throw FileError(TextId::CannotWriteFile, path_, ::GetLastError());
  }

  void Commit() override {
    if (committed_) return;
    // Both files were opened with share mode 0, and the rename would fail on either handle while
    // it is open. If the rename fails, committed_ stays false and the destructor still removes the
    // temporary file.
    temp_.Reset();
    target_.Reset();
    if (!::MoveFileExW(tempPath_.c_str(), widePath_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw FileError(TextId::CannotReplaceFile, path_, ::GetLastError());
    committed_ = true;
  }

 private:
  // The handles are closed before the deletions because neither was opened with delete sharing. It
  // also runs from a half-finished constructor, where tempPath_ is still empty.
  void Discard() noexcept {
    temp_.Reset();
    if (!tempPath_.empty()) ::DeleteFileW(tempPath_.c_str());
    target_.Reset();
    if (createdTarget_) ::DeleteFileW(widePath_.c_str());
  }

  std::string path_;
  std::wstring widePath_;
  std::wstring tempPath_;
  FileHandle target_;
  FileHandle temp_;
  // True when the target did not exist before. HoldTarget then left an empty file under its name,
  // which must not remain after a replacement that was given up.
  bool createdTarget_ = false;
  bool committed_ = false;
};

// The partial file is opened as it is and written at its end; others may read it meanwhile (the hash of what
// it held is taken through a reader of its own).
class Win32ResumableReplacement final : public ResumableReplacement {
 public:
  Win32ResumableReplacement(std::string path, std::string partial)
      : path_(std::move(path)), widePath_(GbkToWide(path_)), partial_(std::move(partial)) {
    target_ = HoldTarget(path_, widePath_, createdTarget_);
    // OPEN_ALWAYS keeps the bytes of an earlier run or begins with an empty file. With 700 bytes
    // already there, the pointer moves to 700, size_ becomes 700, and the next Write continues
    // from that point.
    partialFile_.Reset(::CreateFileW(GbkToWide(partial_).c_str(), GENERIC_READ | GENERIC_WRITE,
                                     FILE_SHARE_READ, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    LARGE_INTEGER size{};
    if (!partialFile_ || !::GetFileSizeEx(partialFile_.Get(), &size) ||
        !::SetFilePointerEx(partialFile_.Get(), size, nullptr, FILE_BEGIN)) {
      const DWORD code = ::GetLastError();
      // Only the target is released; the partial file stays on disk even when the constructor
      // fails, and its handle closes with the member.
      ReleaseTarget();
      throw FileError(TextId::CannotOpenFile, partial_, code);
    }
    size_ = static_cast<std::uint64_t>(size.QuadPart);
  }

  // Unlike Win32FileReplacement, this leaves the partial file in place when nothing was committed,
  // so a later object given the same partial path can carry on from it.
  ~Win32ResumableReplacement() override {
    partialFile_.Reset();
    if (!committed_) ReleaseTarget();
  }

  void Write(const char* data, std::size_t size) override {
    if (!partialFile_)
      throw SystemError(Reason(TextId::CannotWriteFile, {partial_, LoggedText(TextId::FileClosed)}));
    if (!WriteAll(partialFile_.Get(), data, size))
      throw FileError(TextId::CannotWriteFile, partial_, ::GetLastError());
    // Counted only after the whole piece was written, so size_ covers the bytes found at opening
    // plus the completed writes.
    size_ += size;
  }

  std::uint64_t Size() override { return size_; }

  void StartOver() override {
    // SetEndOfFile cuts the file at the current position, so the pointer has to go to zero first.
    // That position is also where the next Write begins.
    const LARGE_INTEGER start{};
    if (!::SetFilePointerEx(partialFile_.Get(), start, nullptr, FILE_BEGIN) ||
        !::SetEndOfFile(partialFile_.Get()))
      throw FileError(TextId::CannotEmptyFile, partial_, ::GetLastError());
    size_ = 0;
  }

  void Commit() override {
    if (committed_) return;
    // Neither handle shares deletion, so both must be closed before the rename. The partial file
    // then takes the target's name and no longer exists under its own.
    partialFile_.Reset();
    target_.Reset();
    if (!::MoveFileExW(GbkToWide(partial_).c_str(), widePath_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
      throw FileError(TextId::CannotReplaceFile, path_, ::GetLastError());
    committed_ = true;
  }

 private:
  void ReleaseTarget() noexcept {
    target_.Reset();
    if (createdTarget_) ::DeleteFileW(widePath_.c_str());
  }

  std::string path_;
  std::wstring widePath_;
  std::string partial_;
  FileHandle target_;
  FileHandle partialFile_;
  std::uint64_t size_ = 0;
  bool createdTarget_ = false;
  bool committed_ = false;
};

class Win32FileReader final : public FileReader {
 public:
  Win32FileReader(FileHandle file, std::string path) : file_(std::move(file)), path_(std::move(path)) {}

  // May return fewer bytes than asked for, at most 1 GiB in one call, and returns zero at the end
  // of the file. A caller that needs a full buffer has to call again.
  std::size_t Read(char* data, std::size_t size) override {
    const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD read = 0;
    if (!::ReadFile(file_.Get(), data, piece, &read, nullptr)) {
      throw FileError(TextId::CannotReadFile, path_, ::GetLastError());
    }
    return read;
  }

 private:
  FileHandle file_;
  std::string path_;
};

// Each read names its offset, so no file position is shared between reads.
class Win32RandomAccessReader final : public RandomAccessReader {
 public:
  Win32RandomAccessReader(FileHandle file, std::string path, std::uint64_t size)
      : file_(std::move(file)), path_(std::move(path)), size_(size) {}

  std::uint64_t Size() override { return size_; }

  // Either fills the whole range or throws; a range reaching past the end of the file is an error,
  // not a short read.
  void ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    while (size > 0) {
      // The handle is opened without FILE_FLAG_OVERLAPPED, so the read still finishes before the
      // call returns and the structure only carries the offset. Offset 4294967312, for example, is
      // split into a high part of 1 and a low part of 16.
      OVERLAPPED at{};
      at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      const DWORD piece = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
      DWORD read = 0;
      // With an offset given, reading at the end fails with ERROR_HANDLE_EOF instead of succeeding
      // with zero bytes. It is let through here so that both cases meet in the check for zero
      // bytes below.
      if (!::ReadFile(file_.Get(), data, piece, &read, &at) && ::GetLastError() != ERROR_HANDLE_EOF) {
        throw FileError(TextId::CannotReadFile, path_, ::GetLastError());
      }
      if (read == 0)
        throw SystemError(Reason(TextId::CannotReadFile, {path_, LoggedText(TextId::FileEndsEarly)}));
      data += read;
      size -= read;
      offset += read;
    }
  }

 private:
  FileHandle file_;
  std::string path_;
  std::uint64_t size_;
};

}  // namespace

Win32System::Win32System(std::function<HWND()> mainWindow) : mainWindow_(std::move(mainWindow)) {}

Win32System::~Win32System() = default;

std::string Win32System::ModuleFileName() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A path that does not fit is cut off and the buffer size returned, so only a smaller length
    // proves the path complete. The buffer doubles from 260 characters and the last try has 66560.
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0)
      throw SystemError("Cannot read the program's own path: " + SystemErrorMessage(::GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return WideToGbk(buffer);
    }
    if (buffer.size() >= 65536) throw SystemError("The program's own path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

// The existence of the named mutex is the signal; nobody takes ownership of it. The handle is kept
// in instanceMutexes_ because the name vanishes when its last handle closes. A second call with a
// name already held here also returns false.
bool Win32System::AcquireSingleInstance(const std::string& name) {
  const std::wstring wideName = GbkToWide(name);
  KernelHandle mutex(::CreateMutexW(nullptr, FALSE, wideName.c_str()));
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  std::lock_guard lock(instanceLock_);
  if (mutex) instanceMutexes_.push_back(std::move(mutex));
  return true;
}

bool Win32System::DirectoryExists(const std::string& path) {
  const DWORD attributes = ::GetFileAttributesW(GbkToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

void Win32System::CreateDirectory(const std::string& path) {
  if (!::CreateDirectoryW(GbkToWide(path).c_str(), nullptr))
    throw FileError(TextId::CannotCreateFolder, path, ::GetLastError());
}

bool Win32System::FileExists(const std::string& path) {
  // Not FindFirstFileW: that takes * and ? as wildcards and would answer for some other file.
  const DWORD attributes = ::GetFileAttributesW(GbkToWide(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// Checks each step below folder, but not folder itself, which must end with a backslash. For
// "C:\App\" and "data\x.bin" it looks at "C:\App\data" and then at "C:\App\data\x.bin".
bool Win32System::CrossesReparsePoint(const std::string& folder, const std::string& entry) {
  std::string path = folder;
  for (const std::string_view part : PathParts(entry)) {
    path += part;
    const DWORD attributes = ::GetFileAttributesW(GbkToWide(path).c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) {
      const DWORD error = ::GetLastError();
      // Nothing can lie beyond a part that does not exist, so a missing one ends the walk with
      // false. Any other error leaves the question open, and the answer is then true.
      return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
    }
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return true;
    path += '\\';
  }
  return false;
}

std::optional<std::vector<std::string>> Win32System::FileNamesIn(const std::string& folder) {
  WIN32_FIND_DATAW found;
  // The folder must end with a backslash, since the pattern is appended directly.
  // FindExInfoStandard is needed for the short 8.3 names, which FindExInfoBasic would leave out.
  const FindHandle search(::FindFirstFileExW((GbkToWide(folder) + L"*").c_str(), FindExInfoStandard, &found,
                                             FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH));
  if (!search) return std::nullopt;
  std::vector<std::string> names;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    names.push_back(WideToGbk(found.cFileName));
    // A file with a short name appears under both names, so the list can hold more entries than
    // the folder has files.
    if (found.cAlternateFileName[0] != L'\0') names.push_back(WideToGbk(found.cAlternateFileName));
  } while (::FindNextFileW(search.Get(), &found));
  // The loop also ends when the listing breaks off midway; an incomplete list is reported as
  // nothing rather than passed on as whole.
  if (::GetLastError() != ERROR_NO_MORE_FILES) return std::nullopt;
  return names;
}

bool Win32System::DeleteFile(const std::string& path) {
  const std::wstring widePath = GbkToWide(path);
  if (::DeleteFileW(widePath.c_str())) return true;
  if (::GetLastError() != ERROR_ACCESS_DENIED) return false;
  // A read-only file (an installed file kept aside keeps its attributes) is deleted all the same.
  const DWORD attributes = ::GetFileAttributesW(widePath.c_str());
  // The attribute is cleared only on a read-only file, not on a folder. If the second attempt
  // fails as well, the old attributes are put back.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0 &&
      (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
      ::SetFileAttributesW(widePath.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY))) {
    if (::DeleteFileW(widePath.c_str())) return true;
    ::SetFileAttributesW(widePath.c_str(), attributes);
  }
  return false;
}

std::optional<std::uint64_t> Win32System::FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(GbkToWide(path).c_str(), GetFileExInfoStandard, &data) ||
      (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    return std::nullopt;
  }
  // The size comes in two 32-bit halves: a high part of 1 and a low part of 5 give 4294967301
  // bytes.
  return (static_cast<std::uint64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

std::unique_ptr<FileReader> Win32System::OpenForReading(const std::string& path) {
  // Shares everything, so reading does not stop other programs from writing, renaming or deleting
  // the file meanwhile; its contents may therefore change between reads.
  FileHandle file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return nullptr;
  return std::make_unique<Win32FileReader>(std::move(file), path);
}

std::unique_ptr<RandomAccessReader> Win32System::OpenForRandomAccess(const std::string& path) {
  // Write sharing is left out, so the file cannot be opened for writing while the reader lives and
  // the size taken here stays valid. Opening fails if someone already has it open for writing.
  FileHandle file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_RANDOM_ACCESS,
                                nullptr));
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return nullptr;
  return std::make_unique<Win32RandomAccessReader>(std::move(file), path,
                                                   static_cast<std::uint64_t>(size.QuadPart));
}

namespace {

class Win32AppendingFile final : public AppendingFile {
 public:
  Win32AppendingFile(FileHandle file, std::uint64_t size) : file_(std::move(file)), size_(size) {}
  bool Append(std::string_view bytes) override {
    if (!WriteAll(file_.Get(), bytes.data(), bytes.size())) return false;
    // Counts this object's own bytes on top of the size at opening; what other processes append
    // meanwhile is not included.
    size_ += bytes.size();
    return true;
  }
  std::uint64_t Size() override { return size_; }

 private:
  FileHandle file_;
  std::uint64_t size_;
};

}  // namespace

std::unique_ptr<AppendingFile> Win32System::OpenForAppending(const std::string& path) {
  // FILE_APPEND_DATA without write access: each write lands at the end, also when another process appends
  // meanwhile.
  FileHandle file(::CreateFileW(GbkToWide(path).c_str(), FILE_APPEND_DATA | FILE_READ_ATTRIBUTES,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  LARGE_INTEGER size;
  if (!file || !::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0) return nullptr;
  return std::make_unique<Win32AppendingFile>(std::move(file), static_cast<std::uint64_t>(size.QuadPart));
}

std::optional<std::string> Win32System::ReadFile(const std::string& path) {
  FileHandle file(::CreateFileW(GbkToWide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return std::nullopt;
  LARGE_INTEGER size;
  // The INT_MAX limit keeps the remaining count within the DWORD that ReadFile takes. An empty
  // file passes and yields an empty string, which is distinct from the empty optional of a
  // failure.
  if (!::GetFileSizeEx(file.Get(), &size) || size.QuadPart < 0 || size.QuadPart > INT_MAX)
    return std::nullopt;
  std::string contents(static_cast<std::size_t>(size.QuadPart), '\0');
  std::size_t taken = 0;
  while (taken < contents.size()) {
    DWORD read = 0;
    if (!::ReadFile(file.Get(), contents.data() + taken, static_cast<DWORD>(contents.size() - taken), &read,
                    nullptr))
      return std::nullopt;
    if (read == 0) break;  // the file shrank meanwhile
    taken += read;
  }
  contents.resize(taken);
  return contents;
}

bool Win32System::WriteFile(const std::string& path, const std::string& contents) {
  const std::wstring target = GbkToWide(path);
  // The temporary file lies in the target's folder because MoveFileExW, without
  // MOVEFILE_COPY_ALLOWED, does not move a file to another volume.
  auto [temp, tempPath] = CreateTempBeside(target);
  if (!temp) return false;
  // Flushed before the rename, so that the name never points at bytes still in the cache.
  const bool written =
      WriteAll(temp.Get(), contents.data(), contents.size()) && ::FlushFileBuffers(temp.Get()) != 0;
  // The file was opened without sharing, so it must be closed before it can be renamed, or deleted
  // when something failed.
  temp.Reset();
  if (written &&
      ::MoveFileExW(tempPath.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
    return true;
  ::DeleteFileW(tempPath.c_str());
  return false;
}

void Win32System::MoveFile(const std::string& from, const std::string& to) {
  if (!::MoveFileExW(GbkToWide(from).c_str(), GbkToWide(to).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    // Saved at once, because building the message and looking for holders can change the last
    // error.
    const DWORD code = ::GetLastError();
    std::string message = "Cannot move \"" + from + "\" to \"" + to + "\": " + SystemErrorMessage(code);
    // Tell the user what to close.
    if (code == ERROR_SHARING_VIOLATION || code == ERROR_LOCK_VIOLATION || code == ERROR_ACCESS_DENIED) {
      message += HoldersNote(from);
    }
    throw SystemError(message);
  }
}

void Win32System::CopyFile(const std::string& from, const std::string& to) {
  // FALSE lets the copy overwrite a file that already exists at the destination.
  if (!::CopyFileW(GbkToWide(from).c_str(), GbkToWide(to).c_str(), FALSE)) {
    throw SystemError(Reason(TextId::CannotCopy, {from, to, SystemErrorMessage(::GetLastError())}));
  }
}

std::unique_ptr<FileReplacement> Win32System::BeginReplace(const std::string& path) {
  return std::make_unique<Win32FileReplacement>(path);
}

std::unique_ptr<ResumableReplacement> Win32System::BeginResumableReplace(const std::string& path,
                                                                         const std::string& partialPath) {
  return std::make_unique<Win32ResumableReplacement>(path, partialPath);
}

void Win32System::OpenPage(const std::string& url, PageOwner owner) {
  // The window is asked for at each call, and only when the page is to belong to it; without a
  // callback the page opens with no owner.
  const HWND ownerWindow = owner == PageOwner::MainWindow && mainWindow_ ? mainWindow_() : nullptr;
  const std::wstring wideUrl = GbkToWide(url);
  // Shell extensions behind "open" may need COM on this thread.
  ComScope com;
  ::ShellExecuteW(ownerWindow, L"open", wideUrl.c_str(), nullptr, nullptr, SW_SHOW);
}

std::int64_t Win32System::UtcSeconds() {
  FILETIME now;
  ::GetSystemTimeAsFileTime(&now);
  // 100-ns ticks since 1601-01-01; 11644473600 s lie between that day and 1970-01-01.
  const auto ticks = (static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  // Ten million ticks make a second and the division drops the fraction: 116444736010000000 ticks
  // give 11644473601 seconds, and so the result 1.
  return static_cast<std::int64_t>(ticks / 10'000'000) - 11'644'473'600;
}

}  // namespace updater::win
