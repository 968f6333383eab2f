// startup_observer RUNS PROGRAM...: starts each program RUNS times, taking turns, and prints for each start
// "<index> <milliseconds>": the time from CreateProcess to the first moment a visible top-level window of
// that process has been painted (it exists and has no update region left). Every program is watched the
// same way from outside, so neither needs to cooperate. Each process is ended once it has been seen.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

namespace {

struct Search {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK FindPainted(HWND window, LPARAM context) {
  auto* search = reinterpret_cast<Search*>(context);
  DWORD owner = 0;
  ::GetWindowThreadProcessId(window, &owner);
  if (owner != search->processId || !::IsWindowVisible(window)) return TRUE;
  if (::GetUpdateRect(window, nullptr, FALSE)) return TRUE;  // shown, not painted yet
  search->found = window;
  return FALSE;
}

struct Handle {
  HANDLE value = nullptr;
  ~Handle() {
    if (value != nullptr) ::CloseHandle(value);
  }
};

// Milliseconds to the first painted window, or a negative value when none came within the limit.
double TimeToPaint(const std::wstring& program) {
  std::wstring commandLine = L"\"" + program + L"\"";
  std::wstring folder = program.substr(0, program.find_last_of(L"\\/") + 1);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  LARGE_INTEGER frequency, start, now;
  ::QueryPerformanceFrequency(&frequency);
  ::QueryPerformanceCounter(&start);
  if (!::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        folder.empty() ? nullptr : folder.c_str(), &startup, &info)) {
    std::fwprintf(stderr, L"startup_observer: cannot start %ls (error %lu)\n", program.c_str(),
                  ::GetLastError());
    return -1;
  }
  Handle process{info.hProcess};
  Handle thread{info.hThread};
  double elapsed = -1;
  for (;;) {
    Search search{info.dwProcessId, nullptr};
    ::EnumWindows(FindPainted, reinterpret_cast<LPARAM>(&search));
    ::QueryPerformanceCounter(&now);
    const double ms =
        1000.0 * static_cast<double>(now.QuadPart - start.QuadPart) / static_cast<double>(frequency.QuadPart);
    if (search.found != nullptr) {
      elapsed = ms;
      break;
    }
    if (ms > 30000 || ::WaitForSingleObject(process.value, 0) == WAIT_OBJECT_0) break;
    ::Sleep(1);
  }
  ::TerminateProcess(process.value, 0);
  ::WaitForSingleObject(process.value, 10000);
  return elapsed;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) {
    std::fputs("usage: startup_observer RUNS PROGRAM...\n", stderr);
    return 2;
  }
  const int runs = std::wcstol(argv[1], nullptr, 10);
  for (int run = 0; run < runs; ++run) {
    for (int index = 2; index < argc; ++index) {
      const double ms = TimeToPaint(argv[index]);
      if (ms < 0) {
        std::fwprintf(stderr, L"startup_observer: no painted window from %ls\n", argv[index]);
        return 1;
      }
      std::printf("%d %.1f\n", index - 2, ms);
      std::fflush(stdout);
    }
  }
  return 0;
}
