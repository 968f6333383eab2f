#include "win32_rights.h"

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shlguid.h>
#include <shobjidl.h>

#include <string>

#include "com.h"
#include "text.h"
#include "unique_handle.h"

namespace updater::win {
namespace {

std::wstring OwnPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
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

// A BSTR owned for the scope.
class Bstr {
 public:
  explicit Bstr(const std::wstring& text) : text_(::SysAllocString(text.c_str())) {}
  ~Bstr() { ::SysFreeString(text_); }
  Bstr(const Bstr&) = delete;
  Bstr& operator=(const Bstr&) = delete;
  BSTR Get() const { return text_; }

 private:
  BSTR text_;
};

// The desktop shell's own IShellDispatch2: what it starts runs in the shell's process, with the rights of the
// user logged on.
ComPointer<IShellDispatch2> DesktopShell() {
  IShellWindows* rawWindows = nullptr;
  if (FAILED(::CoCreateInstance(CLSID_ShellWindows, nullptr, CLSCTX_LOCAL_SERVER, IID_IShellWindows,
                                reinterpret_cast<void**>(&rawWindows))))
    return nullptr;
  const ComPointer<IShellWindows> windows(rawWindows);
  VARIANT location{};
  VARIANT root{};
  ::VariantInit(&location);
  ::VariantInit(&root);
  long window = 0;
  IDispatch* rawDesktop = nullptr;
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &rawDesktop) != S_OK ||
      !rawDesktop)
    return nullptr;
  const ComPointer<IDispatch> desktop(rawDesktop);
  IServiceProvider* rawProvider = nullptr;
  if (FAILED(desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&rawProvider))))
    return nullptr;
  const ComPointer<IServiceProvider> provider(rawProvider);
  IShellBrowser* rawBrowser = nullptr;
  if (FAILED(provider->QueryService(SID_STopLevelBrowser, IID_IShellBrowser,
                                    reinterpret_cast<void**>(&rawBrowser))))
    return nullptr;
  const ComPointer<IShellBrowser> browser(rawBrowser);
  IShellView* rawView = nullptr;
  if (FAILED(browser->QueryActiveShellView(&rawView)) || !rawView) return nullptr;
  const ComPointer<IShellView> view(rawView);
  IDispatch* rawBackground = nullptr;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&rawBackground))))
    return nullptr;
  const ComPointer<IDispatch> background(rawBackground);
  IShellFolderViewDual* rawFolderView = nullptr;
  if (FAILED(background->QueryInterface(IID_IShellFolderViewDual, reinterpret_cast<void**>(&rawFolderView))))
    return nullptr;
  const ComPointer<IShellFolderViewDual> folderView(rawFolderView);
  IDispatch* rawApplication = nullptr;
  if (FAILED(folderView->get_Application(&rawApplication)) || !rawApplication) return nullptr;
  const ComPointer<IDispatch> application(rawApplication);
  IShellDispatch2* rawShell = nullptr;
  if (FAILED(application->QueryInterface(IID_IShellDispatch2, reinterpret_cast<void**>(&rawShell))))
    return nullptr;
  return ComPointer<IShellDispatch2>(rawShell);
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

bool Win32Rights::CanWriteFolder(const std::string& folder) {
  // A file of our own that nobody else can have, gone again when its handle closes.
  const std::wstring probe = GbkToWide(folder) + L"~update-rights-" +
                             std::to_wstring(::GetCurrentProcessId()) + L"-" +
                             std::to_wstring(::GetTickCount()) + L".tmp";
  const FileHandle file(::CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                      FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  // Only a plain "access denied" calls for an administrator; any other failure is the install's to report.
  return file || ::GetLastError() != ERROR_ACCESS_DENIED;
}

bool Win32Rights::StartElevatedCopy() {
  const std::wstring path = OwnPath();
  if (path.empty()) return false;
  SHELLEXECUTEINFOW execute{};
  execute.cbSize = sizeof execute;
  execute.fMask = SEE_MASK_NOASYNC;
  execute.lpVerb = L"runas";
  execute.lpFile = path.c_str();
  execute.nShow = SW_SHOWNORMAL;
  ComScope com;
  return ::ShellExecuteExW(&execute) != FALSE;
}

void Win32Rights::StartAsThisProcess(const std::string& path) {
  ::ShellExecuteW(nullptr, L"open", GbkToWide(path).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

bool Win32Rights::StartThroughUserShell(const std::string& path) {
  ComScope com;
  const ComPointer<IShellDispatch2> shell = DesktopShell();
  if (!shell) return false;
  const Bstr file(GbkToWide(path));
  const Bstr operation(L"open");
  VARIANT arguments{};
  VARIANT folder{};
  VARIANT verb{};
  VARIANT show{};
  ::VariantInit(&arguments);
  ::VariantInit(&folder);
  verb.vt = VT_BSTR;
  verb.bstrVal = operation.Get();
  show.vt = VT_I4;
  show.lVal = SW_SHOWNORMAL;
  return SUCCEEDED(shell->ShellExecute(file.Get(), arguments, folder, verb, show));
}

}  // namespace updater::win
