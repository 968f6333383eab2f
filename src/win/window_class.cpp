/*
 * Routes the messages of the program's own windows to a MessageHandler object. CreateHandledWindow
 * passes the handler's address through CreateWindowExW, the shared window procedure stores it in
 * the window's user data on WM_NCCREATE, and later messages find it there. A class must be
 * registered before a window is created from it.
 */
#include "window_class.h"

#include "base/errors.h"
#include "base/support_log.h"

namespace updater::win {
namespace {

MessageHandler* HandlerOf(HWND window) {
  return reinterpret_cast<MessageHandler*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
}

LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  MessageHandler* handler = HandlerOf(window);
  // There is no handler before WM_NCCREATE and none after detaching.
  if (!handler) return ::DefWindowProcW(window, message, wParam, lParam);
  // Whatever the handler does with it, no later message reaches it.
  if (message == WM_NCDESTROY) DetachHandler(window);
  try {
    return handler->HandleMessage(window, message, wParam, lParam);
  } catch (...) {
    // Each handler ends at its own boundary; nothing crosses the system's message dispatch.
    LogIgnored("a window message");
    // For WM_NCCREATE, 0 also makes the creation fail, so CreateHandledWindow returns null.
    return 0;
  }
}

}  // namespace

void RegisterWindowClass(HINSTANCE instance, const WindowClass& windowClass) {
  WNDCLASSEXW record{};
  record.cbSize = sizeof(record);
  record.style = windowClass.style;
  record.lpfnWndProc = &WindowProcedure;
  record.hInstance = instance;
  record.hIcon = windowClass.icon;
  record.hIconSm = windowClass.smallIcon;
  record.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  record.hbrBackground = windowClass.background;
  record.lpszClassName = windowClass.name;
  if (!::RegisterClassExW(&record) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw Failure("Cannot register a window class");
}

// The handler must outlive the window or be detached first. It gets its first messages before this
// returns, so it cannot rely on the caller having stored the handle.
HWND CreateHandledWindow(MessageHandler& handler, HINSTANCE instance, const wchar_t* className,
                         const wchar_t* caption, DWORD style, DWORD exStyle, WindowPlacement placement,
                         HWND owner) {
  return ::CreateWindowExW(exStyle, className, caption, style, placement.left, placement.top, placement.width,
                           placement.height, owner, nullptr, instance, &handler);
}

void DetachHandler(HWND window) noexcept {
  ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
}

}  // namespace updater::win
