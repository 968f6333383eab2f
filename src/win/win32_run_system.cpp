#include "win32_run_system.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <thread>

#include "base/support_log.h"
#include "unique_handle.h"
#include "wide_text.h"
#include "win32_rights.h"

namespace updater::win {
namespace {

// PROCESS_ALL_ACCESS as older systems know it: the newer, wider mask is refused there.
constexpr DWORD kProcessAllAccessClassic = 0x1F0FFF;

}  // namespace

bool Win32RunSystem::CloseWindowTitled(const std::string& title, int timeoutMs) {
  const HWND window = ::FindWindowW(nullptr, GbkToWide(title).c_str());
  if (window == nullptr) return false;
  DWORD_PTR result = 0;
  // A host that does not answer must not hold the updater.
  ::SendMessageTimeoutW(window, WM_CLOSE, 0, 0, SMTO_NORMAL, static_cast<UINT>(timeoutMs), &result);
  return true;
}

std::vector<ProcessEntry> Win32RunSystem::ProcessSnapshot() {
  std::vector<ProcessEntry> entries;
  const FileHandle snapshot(
      ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));  // fails as INVALID_HANDLE_VALUE
  if (!snapshot) return entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  for (BOOL more = ::Process32FirstW(snapshot.Get(), &entry); more;
       more = ::Process32NextW(snapshot.Get(), &entry)) {
    // Compared as GBK bytes whatever the system's own code page is, at most MAX_PATH of them (the size of the
    // 8-bit list's name field).
    std::string exeFile = WideToGbk(entry.szExeFile);
    if (exeFile.size() > MAX_PATH) exeFile.resize(MAX_PATH);
    entries.push_back({entry.th32ProcessID, std::move(exeFile)});
  }
  return entries;
}

ProcessEnd Win32RunSystem::TerminateProcess(std::uint32_t processId, int timeoutMs) {
  const KernelHandle process(::OpenProcess(kProcessAllAccessClassic, TRUE, processId));
  // An id that names no process any more is refused as a parameter; any other refusal leaves it running.
  if (!process)
    return ::GetLastError() == ERROR_INVALID_PARAMETER ? ProcessEnd::Gone : ProcessEnd::StillRunning;
  const auto goneWithin = [&process](DWORD ms) {
    return ::WaitForSingleObject(process.Get(), ms) == WAIT_OBJECT_0;
  };
  // A process that has ended (on its window's close, say) can no longer be terminated.
  if (goneWithin(0)) return ProcessEnd::Gone;
  if (!::TerminateProcess(process.Get(), 0))
    return goneWithin(0) ? ProcessEnd::Gone : ProcessEnd::StillRunning;
  // Termination only starts here; the process holds its files until it is gone.
  return goneWithin(static_cast<DWORD>(timeoutMs)) ? ProcessEnd::Terminated : ProcessEnd::StillRunning;
}

void Win32RunSystem::WaitForProcessEnd(std::uint32_t processId) {
  const KernelHandle process(::OpenProcess(SYNCHRONIZE, FALSE, processId));
  if (process) {
    ::WaitForSingleObject(process.Get(), INFINITE);
    return;
  }
  if (::GetLastError() == ERROR_INVALID_PARAMETER) return;  // gone already
  // A process this one may not wait on (another user's, say) is watched in the process list instead.
  Log("run: the host program cannot be waited on; its end is looked for every second");
  for (;;) {
    const std::vector<ProcessEntry> processes = ProcessSnapshot();
    if (std::none_of(processes.begin(), processes.end(),
                     [&](const ProcessEntry& entry) { return entry.id == processId; }))
      return;
    ::Sleep(1000);
  }
}

// Always the process the user started: its rights are that user's (elevated only when the user started it
// so), and no desktop shell is needed for it.
void Win32RunSystem::StartProgram(const std::string& path) {
  ::ShellExecuteW(nullptr, L"open", GbkToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void Win32RunSystem::StartWorker(std::function<void()> body) {
  // Nobody waits for the worker; the program's end ends it.
  std::thread(std::move(body)).detach();
}

ElevatedStepEnd Win32RunSystem::RunElevatedInstallStep(const std::string& arguments) {
  return RunElevatedCopy(arguments, kElevatedStepLimitMs);
}

}  // namespace updater::win
