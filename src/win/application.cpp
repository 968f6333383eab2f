/*
 * Keeps a window of zero size that stands for the program in the taskbar, and pumps the messages
 * of the thread that created it. Run and ProcessMessages both hand messages to Dispatch and share
 * quitReceived_, so a quit taken out by either ends the loop. Minimise, restore, focus and close
 * requests that reach this window are carried over to the main window. Methods that call
 * AssertUiThread abort the process when used from another thread.
 */
#include "application.h"

#include <commctrl.h>

#include <cstdlib>

#include "base/errors.h"
#include "wide_text.h"

namespace updater::win {

Application::Application(HINSTANCE instance) : instance_(instance), threadId_(::GetCurrentThreadId()) {
  INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_PROGRESS_CLASS | ICC_STANDARD_CLASSES};
  ::InitCommonControlsEx(&controls);

  icon_ = ::LoadIconW(instance_, L"MAINICON");
  if (!icon_) icon_ = ::LoadIconW(nullptr, IDI_APPLICATION);
  smallIcon_ =
      static_cast<HICON>(::LoadImageW(instance_, L"MAINICON", IMAGE_ICON, ::GetSystemMetrics(SM_CXSMICON),
                                      ::GetSystemMetrics(SM_CYSMICON), LR_SHARED));
  RegisterWindowClass(instance_, {kApplicationClassName, 0, nullptr, icon_, smallIcon_});

  const int left = ::GetSystemMetrics(SM_CXSCREEN) / 2;
  const int top = ::GetSystemMetrics(SM_CYSCREEN) / 2;
  // Created without WS_VISIBLE, so it has no taskbar button until ShowTaskbarEntry shows it.
  handle_.Reset(CreateHandledWindow(*this, instance_, kApplicationClassName, L"",
                                    WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX, 0,
                                    {left, top, 0, 0}, nullptr));
  if (!handle_) throw Failure("Cannot create the application window");
}

Application::~Application() {
  // Destroying a window sends it further messages, so the handler is detached first, while this
  // object is still whole.
  if (handle_) DetachHandler(handle_.Get());
}

void Application::AssertUiThread() const noexcept {
  if (!IsUiThread()) std::abort();
}

const std::string& Application::Title() const {
  AssertUiThread();
  return title_;
}

void Application::SetTitle(const std::string& title) {
  AssertUiThread();
  ::SetWindowTextW(Handle(), GbkToWide(title).c_str());
  title_ = title;
}

void Application::Run() {
  AssertUiThread();
  while (!quitReceived_) {
    MSG message;
    const BOOL result = ::GetMessageW(&message, nullptr, 0, 0);
    // GetMessageW gives 0 for WM_QUIT and -1 for an error; a plain truth test would take -1 for a
    // message and dispatch an unfilled one.
    if (result == 0 || result == -1) {
      quitReceived_ = true;
      break;
    }
    Dispatch(message);
  }
}

void Application::Terminate() {
  AssertUiThread();
  // The flag is set at once, while the quit message waits in the queue, so code that runs before
  // the loop can already see the request.
  terminateRequested_ = true;
  ::PostQuitMessage(0);
}

void Application::ProcessMessages() {
  AssertUiThread();
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // PM_REMOVE has taken WM_QUIT off the queue, so GetMessageW in Run would not see it; the flag
    // carries it there.
    if (message.message == WM_QUIT) {
      quitReceived_ = true;  // the loop ends at its next turn; what is waiting is still handled
      continue;
    }
    Dispatch(message);
  }
}

void Application::Dispatch(MSG& message) {
  const HWND main = MainWindow();
  // A message that IsDialogMessageW has handled, such as a Tab key press, must not be translated
  // or dispatched again.
  if (main && ::IsDialogMessageW(main, &message)) return;
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

void Application::ShowTaskbarEntry() {
  AssertUiThread();
  ::ShowWindow(Handle(), SW_SHOWNA);
}

void Application::Minimize() {
  AssertUiThread();
  // Keeps onMinimize_ from being called again for a window that is already minimised.
  if (Minimized()) return;
  // The system's own minimise also hides the windows this one owns, the main window among them.
  ::SetActiveWindow(Handle());
  ::DefWindowProcW(Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  if (onMinimize_) onMinimize_();
}

void Application::Restore() {
  AssertUiThread();
  if (!Minimized()) return;
  ::DefWindowProcW(Handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
  if (const HWND main = MainWindow(); main && ::IsWindowVisible(main)) ::SetForegroundWindow(main);
}

LRESULT Application::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_SYSCOMMAND:
      // The system uses the low four bits of wParam itself, so they are masked off: 0xF022 still
      // counts as SC_MINIMIZE, 0xF020.
      switch (wParam & 0xFFF0) {
        case SC_MINIMIZE:
          Minimize();
          return 0;
        case SC_RESTORE:
          Restore();
          return 0;
        default:
          break;
      }
      break;
    case WM_SETFOCUS: {
      // The taskbar entry activates this window; the user means the main window or its open message box.
      const HWND main = MainWindow();
      if (main && ::IsWindowVisible(main)) {
        const HWND popup = ::GetLastActivePopup(main);
        ::SetFocus(::IsWindowEnabled(popup) ? popup : main);
      }
      return 0;
    }
    case WM_CLOSE:
      // The request is posted to the main window, which handles it as its own. Returning 0 skips
      // the default handling, which would destroy this window.
      if (const HWND main = MainWindow()) ::PostMessageW(main, WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace updater::win
