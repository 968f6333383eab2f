// The least file work a crash-safe update of a folder does, timed on its own: for each file, its bytes
// (already in memory, standing for the network) written to a partial file that is then renamed to its staged
// name, and the staged file copied beside its installed name and renamed over it. Under Wine every one of
// these steps is a round trip to wineserver, so this is the floor of the whole run there, beside curl + cp.
// The second half alone, the copy and rename of each file, is the floor of the install: the least time a host
// program is closed for while its files are replaced.
//
//   file_work_floor.exe SOURCE_FOLDER WORK_FOLDER NAME...
//       prints "file-work-floor SECONDS" and "install-floor SECONDS"
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::vector<char> ReadWhole(const std::wstring& path) {
  std::vector<char> bytes;
  const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  LARGE_INTEGER size{};
  if (::GetFileSizeEx(file, &size)) {
    bytes.resize(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!bytes.empty() &&
        (!::ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) ||
         read != bytes.size()))
      bytes.clear();
  }
  ::CloseHandle(file);
  return bytes;
}

bool WriteWhole(const std::wstring& path, const std::vector<char>& bytes) {
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok = bytes.empty() ||
                  (::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                   written == bytes.size());
  ::CloseHandle(file);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) {
    std::fputs("usage: file_work_floor SOURCE_FOLDER WORK_FOLDER NAME...\n", stderr);
    return 2;
  }
  const std::wstring source = std::wstring(argv[1]) + L"\\";
  const std::wstring staging = std::wstring(argv[2]) + L"\\Update\\";
  const std::wstring installed = std::wstring(argv[2]) + L"\\";
  ::CreateDirectoryW(argv[2], nullptr);
  ::CreateDirectoryW(staging.c_str(), nullptr);
  std::vector<std::vector<char>> bodies;
  for (int i = 3; i < argc; ++i) bodies.push_back(ReadWhole(source + argv[i]));

  constexpr DWORD kRename = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;
  LARGE_INTEGER frequency{}, start{}, end{};
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  for (int i = 3; i < argc; ++i) {
    const std::wstring staged = staging + argv[i];
    const std::wstring partial = staged + L"~.partial";
    if (!WriteWhole(partial, bodies[static_cast<std::size_t>(i - 3)]) ||
        !::MoveFileExW(partial.c_str(), staged.c_str(), kRename)) {
      std::fprintf(stderr, "file_work_floor: cannot stage %ls\n", argv[i]);
      return 1;
    }
  }
  LARGE_INTEGER staged{};
  ::QueryPerformanceCounter(&staged);
  for (int i = 3; i < argc; ++i) {
    const std::wstring target = installed + argv[i];
    const std::wstring incoming = target + L".new~";
    if (!::CopyFileW((staging + argv[i]).c_str(), incoming.c_str(), FALSE) ||
        !::MoveFileExW(incoming.c_str(), target.c_str(), kRename)) {
      std::fprintf(stderr, "file_work_floor: cannot install %ls\n", argv[i]);
      return 1;
    }
  }
  ::QueryPerformanceCounter(&end);
  const auto seconds = [&](const LARGE_INTEGER& from) {
    return static_cast<double>(end.QuadPart - from.QuadPart) / static_cast<double>(frequency.QuadPart);
  };
  std::printf("file-work-floor %.3f\ninstall-floor %.3f\n", seconds(start), seconds(staged));
  return 0;
}
