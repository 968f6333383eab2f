/*
 * Answers whether this process has administrator rights or can create files in a folder, and runs
 * a second, elevated copy of the same executable when it does not. RunElevatedCopy finds the
 * executable through OwnPath, starts it through the shell, waits for it, and turns its exit code
 * into an ElevatedStepEnd.
 */
#include "win32_rights.h"

#include <shellapi.h>

#include <string>

#include "base/support_log.h"
#include "com.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace updater::win {
namespace {

std::wstring OwnPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    // A result equal to the buffer size means the path was cut off, so only a shorter length is
    // accepted; otherwise the buffer doubles, from 260 up to 66560 characters.
    const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return {};
    if (length < buffer.size()) {
      buffer.resize(length);
      return buffer;
    }
    if (buffer.size() >= 65536) return {};
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace

bool Win32Rights::Elevated() {
  HANDLE rawToken = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &rawToken)) return false;
  const KernelHandle token(rawToken);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token.Get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

// The probe's name is appended to folder as it stands, so folder must end with a backslash.
bool Win32Rights::CanWriteFolder(const std::string& folder) {
  // A file of our own that nobody else can have, gone again when its handle closes.
  // std::to_string, not to_wstring: the wide one formats through the C library's printf, which adds 25 KiB.
  const std::wstring probe = GbkToWide(folder + "~update-rights-" + std::to_string(::GetCurrentProcessId()) +
                                       "-" + std::to_string(::GetTickCount()) + ".tmp");
  const FileHandle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  // Only a plain "access denied" calls for an administrator; any other failure is the install's to report.
  return file || ::GetLastError() != ERROR_ACCESS_DENIED;
}

ElevatedStepEnd RunElevatedCopy(const std::string& arguments, int timeoutMs) {
  const std::wstring path = OwnPath();
  if (path.empty()) return ElevatedStepEnd::NotStarted;
  const std::wstring parameters = GbkToWide(arguments);
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  // NOCLOSEPROCESS makes the shell hand back the process handle waited on below. NOASYNC keeps the
  // call from returning before the start is complete, and FLAG_NO_UI leaves error reports to the
  // caller.
  execute.fMask = SEE_MASK_NOASYNC | SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
  execute.lpVerb = L"runas";
  execute.lpFile = path.c_str();
  execute.lpParameters = parameters.c_str();
  execute.nShow = SW_HIDE;
  ComScope com;
  if (!::ShellExecuteExW(&execute)) {
    const DWORD error = ::GetLastError();
    Log("rights: the install step was not started (error " + std::to_string(error) + ")");
    return error == ERROR_CANCELLED ? ElevatedStepEnd::Declined : ElevatedStepEnd::NotStarted;
  }
  const KernelHandle process(execute.hProcess);
  if (!process) return ElevatedStepEnd::NotStarted;
  if (::WaitForSingleObject(process.Get(), static_cast<DWORD>(timeoutMs)) != WAIT_OBJECT_0) {
    Log("rights: the install step did not end within its time; it goes on without this process");
    return ElevatedStepEnd::NotStarted;
  }
  // Starts as a failure, so an exit code that cannot be read is not taken for an installed
  // release.
  DWORD exitCode = 1;
  ::GetExitCodeProcess(process.Get(), &exitCode);
  return exitCode == 0 ? ElevatedStepEnd::Installed : ElevatedStepEnd::Failed;
}

}  // namespace updater::win
