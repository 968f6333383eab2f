// The application object: its own hidden top-level window, which owns the main window and carries the
// taskbar entry and the application title, and the UI thread's message loop.
#pragma once

#include <atomic>
#include <functional>
#include <string>

#include "unique_handle.h"
#include "win32.h"
#include "window_class.h"

namespace updater::win {

inline constexpr wchar_t kApplicationClassName[] = L"TApplication";

class Application final : public MessageHandler {
 public:
  // Creates the application window on the calling thread, which becomes the UI thread.
  explicit Application(HINSTANCE instance);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  HINSTANCE Instance() const noexcept { return instance_; }
  HWND Handle() const noexcept { return handle_.Get(); }
  DWORD ThreadId() const noexcept { return threadId_; }
  bool IsUiThread() const noexcept { return ::GetCurrentThreadId() == threadId_; }
  // Ends the process when called from another thread: window state touched there would be corrupted.
  void AssertUiThread() const noexcept;

  const std::string& Title() const;  // GBK
  void SetTitle(const std::string& title);
  // The main icon at the system's standard size (the tray shows this one) and at the small size (captions).
  // Both are shared with the system, which frees them.
  HICON Icon() const noexcept { return icon_; }
  HICON SmallIcon() const noexcept { return smallIcon_; }

  // The main window gets the dialog keys (Tab, Space) of the loop. Readable from any thread.
  HWND MainWindow() const noexcept { return mainWindow_.load(); }
  void SetMainWindow(HWND window) noexcept { mainWindow_.store(window); }

  // Handles messages until the quit message arrives.
  void Run();
  // Posts the quit message; the current handler runs on and the loop ends at its next turn.
  void Terminate();
  bool TerminateRequested() const noexcept { return terminateRequested_; }
  bool QuitReceived() const noexcept { return quitReceived_; }
  // Handles the messages that are waiting, then returns.
  void ProcessMessages();

  // The application window is a zero-size window: visible, it is just the taskbar entry.
  void ShowTaskbarEntry();
  void Minimize();
  void Restore();
  bool Minimized() const noexcept { return ::IsIconic(Handle()) != 0; }
  void SetMinimizeHandler(std::function<void()> handler) { onMinimize_ = std::move(handler); }

 private:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void Dispatch(MSG& message);

  HINSTANCE instance_;
  DWORD threadId_;
  HICON icon_ = nullptr;
  HICON smallIcon_ = nullptr;
  std::string title_;
  std::atomic<HWND> mainWindow_{nullptr};
  bool terminateRequested_ = false;
  bool quitReceived_ = false;
  std::function<void()> onMinimize_;
  WindowHandle handle_;
};

}  // namespace updater::win
