#include "win32_run_system.h"

#include <shellapi.h>
#include <tlhelp32.h>

#include <string>
#include <thread>

#include "base/support_log.h"
#include "unique_handle.h"
#include "wide_text.h"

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
    // Compared as GBK bytes whatever the system's own code page is.
    entries.push_back({entry.th32ProcessID, WideToGbk(entry.szExeFile)});
  }
  return entries;
}

void Win32RunSystem::TerminateProcess(std::uint32_t processId, int timeoutMs) {
  const KernelHandle process(::OpenProcess(kProcessAllAccessClassic, TRUE, processId));
  if (!process || !::TerminateProcess(process.Get(), 0)) {
    Log("run: the host program could not be ended");
    return;
  }
  // Termination only starts here; the process holds its files until it is gone.
  if (::WaitForSingleObject(process.Get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0)
    Log("run: the host program was not gone after " + std::to_string(timeoutMs) + " ms");
}

void Win32RunSystem::StartProgram(const std::string& path) {
  StartWithUserRights(rights_, path);
}

void Win32RunSystem::StartWorker(std::function<void()> body) {
  // Nobody waits for the worker; the program's end ends it.
  std::thread(std::move(body)).detach();
}

}  // namespace updater::win
