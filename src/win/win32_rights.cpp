#include "win32_rights.h"

#include <exdisp.h>
#include <shellapi.h>
#include <shldisp.h>
#include <shobjidl.h>

#include <string>

#include "com.h"
#include "unique_handle.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// The shell's top-level browser service. Spelt out here, as the interfaces' ids come from __uuidof: either
// keeps the whole of the system's GUID library out of the program.
constexpr GUID kTopLevelBrowserService{
    0x4c96be40, 0x915c, 0x11cf, {0x99, 0xd3, 0x00, 0xaa, 0x00, 0x4a, 0xe8, 0x37}};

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

// The interface iid of object, owned; null when it has none.
template <typename Interface>
ComPointer<Interface> Queried(IUnknown* object, REFIID iid) {
  void* raw = nullptr;
  if (!object || FAILED(object->QueryInterface(iid, &raw)) || !raw) return nullptr;
  return ComPointer<Interface>(static_cast<Interface*>(raw));
}

// The desktop shell's own IShellDispatch2: what it starts runs in the shell's process, with the rights of the
// user logged on.
ComPointer<IShellDispatch2> DesktopShell() {
  void* raw = nullptr;
  if (FAILED(::CoCreateInstance(__uuidof(ShellWindows), nullptr, CLSCTX_LOCAL_SERVER, __uuidof(IShellWindows),
                                &raw)))
    return nullptr;
  const ComPointer<IShellWindows> windows(static_cast<IShellWindows*>(raw));
  VARIANT location{};
  VARIANT root{};
  ::VariantInit(&location);
  ::VariantInit(&root);
  long window = 0;
  IDispatch* rawDesktop = nullptr;
  if (windows->FindWindowSW(&location, &root, SWC_DESKTOP, &window, SWFO_NEEDDISPATCH, &rawDesktop) != S_OK)
    return nullptr;
  const ComPointer<IDispatch> desktop(rawDesktop);
  const auto provider = Queried<IServiceProvider>(desktop.get(), __uuidof(IServiceProvider));
  raw = nullptr;
  if (!provider || FAILED(provider->QueryService(kTopLevelBrowserService, __uuidof(IShellBrowser), &raw)) ||
      !raw)
    return nullptr;
  const ComPointer<IShellBrowser> browser(static_cast<IShellBrowser*>(raw));
  IShellView* rawView = nullptr;
  if (FAILED(browser->QueryActiveShellView(&rawView)) || !rawView) return nullptr;
  const ComPointer<IShellView> view(rawView);
  raw = nullptr;
  if (FAILED(view->GetItemObject(SVGIO_BACKGROUND, __uuidof(IDispatch), &raw)) || !raw) return nullptr;
  const ComPointer<IDispatch> background(static_cast<IDispatch*>(raw));
  const auto folderView = Queried<IShellFolderViewDual>(background.get(), __uuidof(IShellFolderViewDual));
  IDispatch* rawApplication = nullptr;
  if (!folderView || FAILED(folderView->get_Application(&rawApplication))) return nullptr;
  const ComPointer<IDispatch> application(rawApplication);
  return Queried<IShellDispatch2>(application.get(), __uuidof(IShellDispatch2));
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
  // std::to_string, not to_wstring: the wide one formats through the C library's printf, which adds 25 KiB.
  const std::wstring probe = GbkToWide(folder + "~update-rights-" + std::to_string(::GetCurrentProcessId()) +
                                       "-" + std::to_string(::GetTickCount()) + ".tmp");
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
