/*
 * Asks the Restart Manager which processes hold a file and turns the answer into text for a
 * failure message. HoldersNote calls ProcessesHolding, which loads the library for that one
 * question, lists the holders and names each with NameOf. Failures along the way give an empty
 * answer rather than an error, because the caller is already reporting another problem.
 */
#include "file_holders.h"

#include <restartmanager.h>

#include <cwchar>

#include "base/support_log.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace updater::win {
namespace {

using StartSession = DWORD(WINAPI*)(DWORD*, DWORD, WCHAR*);
using EndSession = DWORD(WINAPI*)(DWORD);
using RegisterResources = DWORD(WINAPI*)(DWORD, UINT, LPCWSTR*, UINT, RM_UNIQUE_PROCESS*, UINT, LPCWSTR*);
using GetList = DWORD(WINAPI*)(DWORD, UINT*, UINT*, RM_PROCESS_INFO*, LPDWORD);

// rstrtmgr.dll from the system folder only, loaded when needed: Update.exe must start where it is missing.
class RestartManager {
 public:
  // Leaving early keeps the function pointers null, which Holders takes as having no answer.
  RestartManager() {
    wchar_t folder[MAX_PATH];
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    // A result of MAX_PATH or more is the size that would be needed, and the buffer then holds no
    // path.
    if (length == 0 || length >= MAX_PATH) return;
    module_ = ::LoadLibraryW((std::wstring(folder, length) + L"\\rstrtmgr.dll").c_str());
    if (module_ == nullptr) return;
    startSession_ = Function<StartSession>("RmStartSession");
    endSession_ = Function<EndSession>("RmEndSession");
    registerResources_ = Function<RegisterResources>("RmRegisterResources");
    getList_ = Function<GetList>("RmGetList");
  }
  ~RestartManager() {
    if (module_ != nullptr) ::FreeLibrary(module_);
  }
  RestartManager(const RestartManager&) = delete;
  RestartManager& operator=(const RestartManager&) = delete;

  // Opens a session, registers the one file, reads the list and ends the session, whether or not
  // the file could be registered.
  std::vector<RM_PROCESS_INFO> Holders(const std::wstring& path) const {
    if (!startSession_ || !endSession_ || !registerResources_ || !getList_) return {};
    DWORD session = 0;
    WCHAR key[CCH_RM_SESSION_KEY + 1] = {};
    if (startSession_(&session, 0, key) != ERROR_SUCCESS) return {};
    std::vector<RM_PROCESS_INFO> holders;
    LPCWSTR files[] = {path.c_str()};
    if (registerResources_(session, 1, files, 0, nullptr, 0, nullptr) == ERROR_SUCCESS) {
      // The list may grow between the two calls: a few tries.
      for (int attempt = 0; attempt < 3; ++attempt) {
        // The first pass offers no room. With two holders it gets ERROR_MORE_DATA and needed = 2,
        // the vector grows to 2 and the next pass fills it; with no holder it succeeds at once
        // with count 0.
        UINT needed = 0;
        UINT count = static_cast<UINT>(holders.size());
        DWORD reasons = 0;
        const DWORD result =
            getList_(session, &needed, &count, holders.empty() ? nullptr : holders.data(), &reasons);
        if (result == ERROR_SUCCESS) {
          // The list may have shrunk since the vector was sized, so the unused entries are cut
          // off.
          holders.resize(count);
          break;
        }
        if (result != ERROR_MORE_DATA) {
          holders.clear();
          break;
        }
        holders.resize(needed);
      }
    }
    endSession_(session);
    return holders;
  }

 private:
  template <typename F>
  F Function(const char* name) const {
    return reinterpret_cast<F>(reinterpret_cast<void*>(::GetProcAddress(module_, name)));
  }

  HMODULE module_ = nullptr;
  StartSession startSession_ = nullptr;
  EndSession endSession_ = nullptr;
  RegisterResources registerResources_ = nullptr;
  GetList getList_ = nullptr;
};

// The program's file name, or the name the Restart Manager gives when the process cannot be asked.
std::wstring NameOf(const RM_PROCESS_INFO& info) {
  // The limited query right is enough for the image path and is granted for more processes than
  // the full one.
  const KernelHandle process(
      ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, info.Process.dwProcessId));
  if (process) {
    wchar_t image[MAX_PATH];
    DWORD size = MAX_PATH;
    if (::QueryFullProcessImageNameW(process.Get(), 0, image, &size)) {
      // On success size has become the length of the path without its terminator.
      const std::wstring full(image, size);
      const std::size_t slash = full.find_last_of(L"\\/");
      return slash == std::wstring::npos ? full : full.substr(slash + 1);
    }
  }
  // The search for the terminator stops at the end of the array.
  return std::wstring(info.strAppName, ::wcsnlen(info.strAppName, CCH_RM_MAX_APP_NAME + 1));
}

}  // namespace

std::vector<std::string> ProcessesHolding(const std::string& path) {
  std::vector<std::string> names;
  try {
    const RestartManager manager;
    for (const RM_PROCESS_INFO& info : manager.Holders(GbkToWide(path))) {
      names.push_back(WideToGbk(NameOf(info)) + " (process " + std::to_string(info.Process.dwProcessId) +
                      ")");
    }
  } catch (...) {
    LogIgnored("naming the processes that hold a file");
    names.clear();  // only ever a help for the message
  }
  return names;
}

std::string HoldersNote(const std::string& path) {
  const std::vector<std::string> names = ProcessesHolding(path);
  if (names.empty()) return {};
  std::string note = " It is in use by: ";
  for (std::size_t i = 0; i < names.size(); ++i) note += (i == 0 ? "" : ", ") + names[i];
  return note + ".";
}

}  // namespace updater::win
