// SampleHost.exe: a stand-in for the host program. Its window is titled with its own file name, which is how
// the updater finds it, and it leaves a trace of its life in host-log.txt beside itself:
//   start pid=<pid>
//   WM_CLOSE pid=<pid>
// It ends when it receives WM_CLOSE. Options, for the cases that need a host that misbehaves:
//   --ignore-close   logs WM_CLOSE but keeps running (a host that asks its user first)
//   --unending       lets nobody open its process to terminate it (a host running with other rights); logs
//                    "unending pid=<pid>" once that holds, "unending-failed pid=<pid>" (and ends) when not
//   --hold PATH      opens PATH without sharing and keeps it open while it runs; logs "hold pid=<pid>" once
//                    the file is held, "hold-failed pid=<pid>" (and ends) when it cannot be opened
//   --heartbeat      logs "beat t=<ms> pid=<pid>" when its window is up and every 100 ms after, and
//                    "closing t=<ms> pid=<pid>" before its WM_CLOSE line (t: the system's tick count, the
//                    same clock in every process), so that a case sees it run on and times its downtime; a
//                    file named heartbeat beside it does the same for a host the updater starts again (no
//                    options)
#include <windows.h>
// Windows headers first: the shell and security headers need their types.
#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <memory>
#include <string>
#include <type_traits>

namespace {

struct HandleCloser {
  void operator()(HANDLE handle) const {
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<std::remove_pointer_t<HANDLE>, HandleCloser>;

struct LocalFreeDeleter {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

bool ignoreClose = false;
bool heartbeat = false;
constexpr UINT_PTR kHeartbeatTimer = 1;

std::wstring OwnPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::wstring FileName(const std::wstring& path) {
  return path.substr(path.find_last_of(L"\\/") + 1);
}
std::wstring Folder(const std::wstring& path) {
  return path.substr(0, path.find_last_of(L"\\/") + 1);
}

void Log(const std::string& event) {
  const std::wstring logPath = Folder(OwnPath()) + L"host-log.txt";
  // Appending whole lines through FILE_APPEND_DATA keeps lines of two instances from mixing.
  UniqueHandle file(CreateFileW(logPath.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) return;
  const std::string line = event + " pid=" + std::to_string(GetCurrentProcessId()) + "\r\n";
  DWORD written = 0;
  WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
}

// Leaves everyone only the right to wait for the process and to ask about it: opening it to terminate it is
// refused, also to its own user.
bool RefuseTermination() {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION for Everyone.
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:(A;;0x00101000;;;WD)", SDDL_REVISION_1,
                                                            &descriptor, nullptr)) {
    return false;
  }
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  const bool set = GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted) &&
                   SetSecurityInfo(GetCurrentProcess(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                   nullptr, dacl, nullptr) == ERROR_SUCCESS;
  LocalFree(descriptor);
  return set;
}

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CLOSE:
      if (heartbeat) Log("closing t=" + std::to_string(GetTickCount64()));
      Log("WM_CLOSE");
      if (!ignoreClose) DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (wParam == kHeartbeatTimer) Log("beat t=" + std::to_string(GetTickCount64()));
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
    default:
      return DefWindowProcW(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int showCommand) {
  Log("start");
  int count = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  UniqueHandle held(INVALID_HANDLE_VALUE);
  heartbeat = GetFileAttributesW((Folder(OwnPath()) + L"heartbeat").c_str()) != INVALID_FILE_ATTRIBUTES;
  for (int i = 1; argv && i < count; ++i) {
    const std::wstring option = argv.get()[i];
    if (option == L"--ignore-close") {
      ignoreClose = true;
    } else if (option == L"--unending") {
      if (!RefuseTermination()) {
        Log("unending-failed");
        return 1;
      }
      Log("unending");
    } else if (option == L"--heartbeat") {
      heartbeat = true;
    } else if (option == L"--hold" && i + 1 < count) {
      held.reset(CreateFileW(argv.get()[++i], GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                             nullptr));
      if (held.get() == INVALID_HANDLE_VALUE) {
        Log("hold-failed");
        return 1;
      }
      Log("hold");
    }
  }
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
  windowClass.hbrBackground = GetSysColorBrush(COLOR_WINDOW);
  windowClass.lpszClassName = L"SampleHostWindow";
  if (!RegisterClassW(&windowClass)) return 1;

  const std::wstring title = FileName(OwnPath());
  HWND window = CreateWindowExW(0, windowClass.lpszClassName, title.c_str(), WS_OVERLAPPEDWINDOW, 40, 40, 320,
                                160, nullptr, nullptr, instance, nullptr);
  if (!window) return 1;
  ShowWindow(window, showCommand);
  if (heartbeat) {
    Log("beat t=" + std::to_string(GetTickCount64()));
    SetTimer(window, kHeartbeatTimer, 100, nullptr);
  }

  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}
