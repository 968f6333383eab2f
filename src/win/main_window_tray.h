// The main window on and off the screen: showing and hiding it, the sequences that take the updater off the
// screen and the taskbar and bring it back, and the notification-area icon with its menu. UI thread only.
#pragma once

#include <string_view>
#include <utility>

#include "application.h"
#include "tray_icon.h"
#include "unique_handle.h"
#include "win32.h"

namespace updater::win {

// The shell's notifications for the tray icon.
inline constexpr UINT WM_TRAYNOTIFY = kTrayNotifyMessage;

class MainWindowTray {
 public:
  // Makes the menu; throws when it cannot. The application must outlive the tray.
  explicit MainWindowTray(Application& application);
  MainWindowTray(const MainWindowTray&) = delete;
  MainWindowTray& operator=(const MainWindowTray&) = delete;

  // The window shown, hidden and notified; null once it is gone.
  void SetWindow(HWND window) noexcept { window_ = window; }
  HMENU Menu() const noexcept { return menu_.Get(); }

  // Centred on the desktop the first time; the application window shows the taskbar entry.
  void Show();
  void Hide();
  bool Visible() const;

  // Hidden, the updater is off the screen and off the taskbar; shown, it is back on both.
  void HideMainWindow();
  void ShowMainWindow();
  void ToggleMainWindow();

  // Adds or removes the icon of the window, with the application's icon and the tip made of title.
  bool SetIcon(bool add, std::string_view title);
  // The icon's tip with a run's progress in front; only while the icon is there.
  void ShowProgress(std::string_view title, int percent);
  // Where the icon requests go; the shell unless replaced.
  void SetNotifier(TrayNotifier notifier) { notifier_ = std::move(notifier); }
  bool IconShown() const { return iconShown_; }
  // WM_TRAYNOTIFY: a left press toggles the window, a right press opens the menu at the cursor.
  LRESULT OnNotify(WPARAM wParam, LPARAM lParam);

 private:
  Application& application_;
  HWND window_ = nullptr;
  bool placed_ = false;
  TrayNotifier notifier_ = &NotifyShell;
  bool iconShown_ = false;
  int shownPercent_ = -1;
  MenuHandle menu_;
};

}  // namespace updater::win
