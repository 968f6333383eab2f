// The program's own windows (the application window and the main window): one window procedure, one way to
// register their classes and to create them, each window carrying the object that handles its messages.
#pragma once

#include "win32.h"

namespace updater::win {

// What a window of these classes hands its messages to, from its creation until WM_NCDESTROY, which is the
// last message it receives. Derive from it publicly: a non-public base costs the release the runtime's type
// information for complex class hierarchies, a few KiB.
class MessageHandler {
 public:
  virtual LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;

 protected:
  ~MessageHandler() = default;
};

struct WindowClass {
  const wchar_t* name;
  UINT style;
  HBRUSH background;  // null: the window paints its own background
  HICON icon;
  HICON smallIcon;
};

// Registers the class with the shared window procedure; a class registered already counts as done.
void RegisterWindowClass(HINSTANCE instance, const WindowClass& windowClass);

struct WindowPlacement {
  int left, top, width, height;
};

// Creates a window of a class registered above whose messages go to handler; null when it cannot be made.
HWND CreateHandledWindow(MessageHandler& handler, HINSTANCE instance, const wchar_t* className,
                         const wchar_t* caption, DWORD style, DWORD exStyle, WindowPlacement placement,
                         HWND owner);

// From now on the window's messages go to the default handling only.
void DetachHandler(HWND window) noexcept;

}  // namespace updater::win
