// The port of update-pack.exe: code page 936 for GBK, files by their UTF-16 names, the console in UTF-16,
// the private key's ACL, and the run of Update.exe.
#include <climits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "host_pack_system.h"
#include "unique_handle.h"
#include "utf8_text.h"
#include "wide_text.h"
#include "win32.h"

namespace updater::pack {
namespace {

using win::FileHandle;
using win::KernelHandle;

// Reads the thread's last error, so it must run before another system call replaces that value.
std::string Reason() {
  return win::GbkToUtf8(win::SystemErrorMessage(::GetLastError()));
}

// For operations that report a bad name by throwing; Attributes and RemoveTree convert the path
// themselves because they must not fail on one.
std::wstring Wide(const std::string& path) {
  auto wide = Utf8ToWide(path);
  if (!wide) throw std::runtime_error("not a UTF-8 name: " + path);
  return *wide;
}

std::string Utf8(std::wstring_view wide) {
  auto utf8 = WideToUtf8(wide);
  if (!utf8) throw std::runtime_error("a name that is not well-formed UTF-16");
  return *utf8;
}

// A path that is not valid UTF-8 is treated like one that does not exist.
DWORD Attributes(const std::string& path) {
  const auto wide = Utf8ToWide(path);
  return wide ? ::GetFileAttributesW(wide->c_str()) : INVALID_FILE_ATTRIBUTES;
}

// Walks the tree depth first and collects files only, so an empty folder leaves no trace. The
// prefix carries the path so far with forward slashes: a.dll in the subfolder bin becomes
// "bin/a.dll".
void ListInto(const std::wstring& folder, const std::string& prefix, std::vector<std::string>& names) {
  WIN32_FIND_DATAW found{};
  const win::FindHandle find(::FindFirstFileW((folder + L"\\*").c_str(), &found));
  if (!find) throw std::runtime_error("cannot list " + Utf8(folder) + ": " + Reason());
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const std::string relative = prefix + Utf8(name);
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // A junction or link to a folder could lead back up the tree; its files are not the release's own.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        ListInto(folder + L"\\" + name, relative + "/", names);
      }
    } else {
      names.push_back(relative);
    }
  } while (::FindNextFileW(find.Get(), &found));
  // The loop ends on an error as well as at the end of the folder; only this code means the list
  // is complete, and a partial list must not pass for a whole one.
  if (::GetLastError() != ERROR_NO_MORE_FILES)
    throw std::runtime_error("cannot list " + Utf8(folder) + ": " + Reason());
}

void WriteAll(HANDLE file, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // WriteFile counts in a DWORD, so large data goes out in pieces of at most 1 GiB; 2.5 GiB
    // takes at least three calls.
    const DWORD piece = bytes.size() > (1u << 30) ? (1u << 30) : static_cast<DWORD>(bytes.size());
    DWORD written = 0;
    // A successful call that wrote nothing is treated as a failure, since the loop would otherwise
    // never end.
    if (!::WriteFile(file, bytes.data(), piece, &written, nullptr) || written == 0) {
      throw std::runtime_error("cannot write " + path + ": " + Reason());
    }
    bytes.remove_prefix(written);
  }
}

// Chooses the form of the output by its destination: a console gets UTF-16, while a file or pipe
// gets the UTF-8 bytes unchanged. Write errors are not reported.
void WriteTo(DWORD which, std::string_view utf8) {
  const HANDLE handle = ::GetStdHandle(which);
  DWORD mode = 0;
  // A process without a console or redirection may have no standard handle, and the text is then
  // dropped.
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return;
  // GetConsoleMode succeeds only on a console, which is how redirection is recognised.
  if (::GetConsoleMode(handle, &mode)) {
    // The console shows UTF-16 whatever its code page, so Chinese names read right in cmd.exe and PowerShell.
    const std::wstring wide = Utf8ToWide(utf8).value_or(L"?");
    DWORD written = 0;
    ::WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  DWORD written = 0;
  ::WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}

// The current user's SID, in a buffer that holds the TOKEN_USER.
std::vector<BYTE> CurrentUser() {
  HANDLE token = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    throw std::runtime_error("cannot read the current user: " + Reason());
  }
  const KernelHandle owner(token);
  // The first query has no buffer and is expected to fail; its purpose is to learn the size, which
  // depends on the length of the SID.
  DWORD size = 0;
  ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
  std::vector<BYTE> buffer(size);
  if (size == 0 || !::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
    throw std::runtime_error("cannot read the current user: " + Reason());
  }
  // TOKEN_USER holds a pointer to the SID stored in this same buffer. Returning the vector by move
  // keeps the memory in place; in a copy, the pointer would still lead to the old buffer.
  return buffer;
}

}  // namespace

// Converts only what GBK can represent exactly and returns nothing otherwise, so a caller never
// gets a text with substituted characters. The private use check, the default-character flag and
// the conversion back each catch a different kind of loss.
std::optional<std::string> HostPackSystem::ToGbk(std::string_view utf8) {
  const auto wide = Utf8ToWide(utf8);
  if (!wide) return std::nullopt;
  if (wide->empty()) return std::string();
  for (const wchar_t c : *wide) {
    // Code page 936 gives the private use area a home that GBK elsewhere (iconv) does not: refused alike.
    if (c >= 0xE000 && c <= 0xF8FF) return std::nullopt;
  }
  // The cast cannot overflow: Utf8ToWide accepts at most INT_MAX bytes, and UTF-16 never needs
  // more units than UTF-8 needs bytes.
  const int length = static_cast<int>(wide->size());
  BOOL usedDefault = FALSE;
  // Without WC_NO_BEST_FIT_CHARS the system may pick a look-alike, such as a plain letter for an
  // accented one, without setting usedDefault.
  const int size = ::WideCharToMultiByte(win::kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide->data(), length,
                                         nullptr, 0, nullptr, &usedDefault);
  if (size <= 0 || usedDefault) return std::nullopt;
  std::string gbk(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(win::kGbkCodePage, WC_NO_BEST_FIT_CHARS, wide->data(), length, gbk.data(), size,
                        nullptr, &usedDefault);
  // What comes back must be what went in: no character stood in for another.
  if (usedDefault || win::GbkToWide(gbk) != *wide) return std::nullopt;
  return gbk;
}

std::optional<std::string> HostPackSystem::FromGbk(std::string_view gbk) {
  if (gbk.empty()) return std::string();
  if (gbk.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(gbk.size());
  // MB_ERR_INVALID_CHARS makes a broken double-byte sequence fail here instead of becoming a
  // replacement character.
  const int wideLength =
      ::MultiByteToWideChar(win::kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), length, nullptr, 0);
  if (wideLength <= 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wideLength), L'\0');
  ::MultiByteToWideChar(win::kGbkCodePage, MB_ERR_INVALID_CHARS, gbk.data(), length, wide.data(), wideLength);
  return WideToUtf8(wide);
}

bool HostPackSystem::IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit included, so without the first
  // test a missing path would count as a folder.
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool HostPackSystem::IsFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> HostPackSystem::ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  // The empty prefix makes the names relative to the folder itself. They keep the order in which
  // the file system gives them and are not sorted here.
  ListInto(Wide(folder), "", names);
  return names;
}

// Passes the file on in blocks of up to 1 MiB, so its size does not matter for memory. The view
// given to piece points into a buffer that the next read overwrites: whatever must outlast the
// call has to be copied.
void HostPackSystem::ReadPieces(const std::string& path, const std::function<void(std::string_view)>& piece) {
  // Others may go on writing it: try reads the support log of a run still going.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  const FileHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) throw std::runtime_error("cannot read " + path + ": " + Reason());
  std::vector<char> buffer(1 << 20);
  for (;;) {
    DWORD got = 0;
    if (!::ReadFile(file.Get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
      throw std::runtime_error("cannot read " + path + ": " + Reason());
    }
    // A successful read of zero bytes is the end of the file; for an empty file piece is not
    // called at all.
    if (got == 0) return;
    piece(std::string_view(buffer.data(), got));
  }
}

void HostPackSystem::WriteWhole(const std::string& path, std::string_view bytes) {
  // CREATE_ALWAYS replaces the contents of an existing file, and the zero share mode keeps others
  // from opening it during the write.
  const FileHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot write " + path + ": " + Reason());
  WriteAll(file.Get(), bytes, path);
}

// Creates a file that only the current user is granted access to. The access list goes into the
// creating call itself, so the file never exists with the folder's wider rights, not even for a
// moment before the bytes are written.
void HostPackSystem::CreatePrivate(const std::string& path, std::string_view bytes) {
  const std::vector<BYTE> user = CurrentUser();
  // Points into user, which must therefore stay alive until the access list has been built.
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(user.data())->User.Sid;
  // ACCESS_ALLOWED_ACE already includes the first DWORD of the SID, hence the subtraction. For a
  // SID of 28 bytes this is 8 + 12 - 4 + 28 = 44.
  const DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + ::GetLengthSid(sid);
  std::vector<BYTE> aclBuffer(aclSize);
  auto* acl = reinterpret_cast<PACL>(aclBuffer.data());
  // The descriptor only points to the access list, so aclBuffer has to outlive the CreateFileW
  // call below.
  SECURITY_DESCRIPTOR descriptor{};
  // One entry, and SE_DACL_PROTECTED: nothing inherited from the folder widens it.
  if (!::InitializeAcl(acl, aclSize, ACL_REVISION) ||
      !::AddAccessAllowedAce(acl, ACL_REVISION, FILE_ALL_ACCESS, sid) ||
      !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
      !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED)) {
    throw std::runtime_error("cannot make the key file's access list: " + Reason());
  }
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  // CREATE_NEW fails if the file exists. This keeps an earlier key from being overwritten, and it
  // matters for access too: an existing file would keep its old access list.
  const FileHandle file(::CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) throw std::runtime_error("cannot create " + path + ": " + Reason());
  WriteAll(file.Get(), bytes, path);
}

// Creates each missing folder along the path, outermost first, because CreateDirectoryW makes only
// the last level. For C:\a\b it skips "C:" and then makes C:\a and C:\a\b.
void HostPackSystem::CreateFolders(const std::string& path) {
  std::wstring wide = Wide(path);
  // Runs one step past the last character so that the final part, which has no separator after it,
  // is created too.
  for (std::size_t i = 0; i <= wide.size(); ++i) {
    if (i < wide.size() && wide[i] != L'\\' && wide[i] != L'/') continue;
    const std::wstring part = wide.substr(0, i);
    // A leading separator yields an empty part, and a bare drive is not a folder to create.
    if (part.empty() || part.back() == L':') continue;
    if (!::CreateDirectoryW(part.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
      throw std::runtime_error("cannot create " + Utf8(part) + ": " + Reason());
    }
  }
}

void HostPackSystem::CopyFile(const std::string& from, const std::string& to) {
  // FALSE lets the copy replace an existing target.
  if (!::CopyFileW(Wide(from).c_str(), Wide(to).c_str(), FALSE)) {
    throw std::runtime_error("cannot copy " + from + " to " + to + ": " + Reason());
  }
}

// Returns a new folder that the caller owns and has to remove, for which RemoveTree is suited. The
// name joins the process id and a counter: the second attempt of process 4120 tries
// update-pack-4120-1.
std::string HostPackSystem::MakeTempFolder() {
  wchar_t base[MAX_PATH + 1];
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, base);
  if (length == 0 || length > MAX_PATH) throw std::runtime_error("no temporary folder: " + Reason());
  for (unsigned attempt = 0; attempt < 100; ++attempt) {
    // GetTempPathW returns a path that ends in a backslash, so the name is appended directly.
    const std::wstring folder = std::wstring(base, length) + L"update-pack-" +
                                std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
    // Creation fails if the name is taken, so success proves that the folder was made by this call
    // and is not someone else's.
    if (::CreateDirectoryW(folder.c_str(), nullptr)) return Utf8(folder);
    // Only a taken name is worth another number; other errors, such as denied access, would just
    // repeat.
    if (::GetLastError() != ERROR_ALREADY_EXISTS) break;
  }
  throw std::runtime_error("cannot make a temporary folder: " + Reason());
}

// Cleans up as far as it can: system errors are passed over without a report, so the caller cannot
// assume the folder is gone afterwards.
void HostPackSystem::RemoveTree(const std::string& path) noexcept {
  const auto wide = Utf8ToWide(path);
  if (!wide) return;
  WIN32_FIND_DATAW found{};
  const win::FindHandle find(::FindFirstFileW((*wide + L"\\*").c_str(), &found));
  if (find) {
    do {
      const std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = *wide + L"\\" + name;
      // Links and junctions to folders are not entered, since that would delete files outside the
      // tree.
      if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        if (const auto utf8 = WideToUtf8(child)) RemoveTree(*utf8);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find.Get(), &found));
  }
  ::RemoveDirectoryW(wide->c_str());
}

void HostPackSystem::Out(std::string_view utf8) {
  WriteTo(STD_OUTPUT_HANDLE, utf8);
}

void HostPackSystem::Err(std::string_view utf8) {
  WriteTo(STD_ERROR_HANDLE, utf8);
}

bool HostPackSystem::OutIsTerminal() {
  DWORD mode = 0;
  // The query fails for a file, a pipe or a missing handle, so redirected output gives false.
  return ::GetConsoleMode(::GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// Runs the program without arguments in its own folder and waits for it. The result is its exit
// code, or nothing when it was ended because the time ran out or giveUp returned true; failing to
// start throws.
std::optional<int> HostPackSystem::RunWindowsProgram(const std::string& exe, int timeoutMs,
                                                     const std::function<bool()>& giveUp) {
  const std::wstring program = Wide(exe);
  const std::size_t slash = program.find_last_of(L"\\/");
  // The folder part becomes the working directory: C:\t for C:\t\Update.exe, and the current
  // folder for a name without a separator.
  const std::wstring folder = slash == std::wstring::npos ? std::wstring(L".") : program.substr(0, slash);
  // The quotes keep a path with spaces together as one argument. The string is not const because
  // CreateProcessW may write into the buffer it is given.
  std::wstring commandLine = L"\"" + program + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.c_str(), &startup, &process)) {
    throw std::runtime_error("cannot run " + exe + ": " + Reason());
  }
  // CreateProcessW hands over two handles; the thread's is not needed, but it must be closed as
  // well.
  const KernelHandle thread(process.hThread);
  const KernelHandle handle(process.hProcess);
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(timeoutMs);
  // Waits in steps of 200 ms so that giveUp is asked regularly; a stop can lag by about that much.
  // The wait comes before the deadline test, so a program that ends during the last step still
  // returns its exit code.
  while (::WaitForSingleObject(handle.Get(), 200) != WAIT_OBJECT_0) {
    if (::GetTickCount64() >= deadline || giveUp()) {
      ::TerminateProcess(handle.Get(), 1);
      ::WaitForSingleObject(handle.Get(), 5000);
      return std::nullopt;
    }
  }
  DWORD code = 0;
  ::GetExitCodeProcess(handle.Get(), &code);
  // Codes above INT_MAX come out negative: 0xC0000005, an access violation, becomes -1073741819.
  return static_cast<int>(code);
}

std::unique_ptr<PackSystem> NewSystemPackSystem() {
  return std::make_unique<HostPackSystem>();
}

}  // namespace updater::pack
