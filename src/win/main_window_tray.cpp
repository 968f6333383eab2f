/*
 * Moves the main window on and off the screen and runs the tray icon with its tip and menu. Shell
 * notifications enter through OnNotify, which toggles the window or opens the menu. Taking the
 * updater off the screen involves two windows, the application's for the taskbar and window_
 * itself. SetWindow must come before the calls that use window_, and ShowProgress does nothing
 * until SetIcon has added the icon.
 */
#include "main_window_tray.h"

#include <cstdint>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "control_ids.h"
#include "tray_tip.h"
#include "wide_text.h"

namespace updater::win {
MainWindowTray::MainWindowTray(Application& application) : application_(application) {
  menu_.Reset(::CreatePopupMenu());
  if (!menu_) throw Failure("Cannot create the tray menu");
  // menu_ already owns the handle here, so a throw from the filling still destroys the menu.
  if (!::AppendMenuW(menu_.Get(), MF_STRING, control_id::kToggleWindowItem,
                     GbkToWide(Text(TextId::TrayToggle)).c_str()) ||
      !::AppendMenuW(menu_.Get(), MF_SEPARATOR, control_id::kMenuSeparator, nullptr) ||
      !::AppendMenuW(menu_.Get(), MF_STRING, control_id::kExitItem,
                     GbkToWide(Text(TextId::TrayExit)).c_str()))
    throw Failure("Cannot fill the tray menu");
}

void MainWindowTray::Show() {
  application_.AssertUiThread();
  // Centring happens once, so later calls keep the place the user gave the window. A frame 440
  // wide on a 1920-pixel primary screen gets its left edge at (1920 - 440) / 2 = 740.
  if (!placed_) {
    RECT frame;
    ::GetWindowRect(window_, &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(window_, nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    placed_ = true;
  }
  application_.ShowTaskbarEntry();
  ::ShowWindow(window_, SW_SHOW);
  ::SetForegroundWindow(window_);
}

void MainWindowTray::Hide() {
  application_.AssertUiThread();
  ::ShowWindow(window_, SW_HIDE);
}

// Reads the window's own style bit, so no separate flag can disagree with it; for a null window_
// the style reads as 0 and the answer is false.
bool MainWindowTray::Visible() const {
  return (::GetWindowLongPtrW(window_, GWL_STYLE) & WS_VISIBLE) != 0;
}

void MainWindowTray::HideMainWindow() {
  application_.AssertUiThread();
  // The application minimises (its minimise event hides the window already) and leaves the taskbar.
  ::SendMessageW(application_.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ::ShowWindow(application_.Handle(), SW_HIDE);
  Hide();
}

void MainWindowTray::ShowMainWindow() {
  application_.AssertUiThread();
  application_.Restore();
  Show();
}

void MainWindowTray::ToggleMainWindow() {
  if (Visible()) {
    HideMainWindow();
  } else {
    ShowMainWindow();
  }
}

bool MainWindowTray::SetIcon(bool add, std::string_view title) {
  const bool done = SetTrayIcon(add, window_, application_.Icon(), TrayTip(title), notifier_);
  // A failed request leaves iconShown_ as it was.
  if (done) iconShown_ = add;
  // The tip just sent carries no percentage, so the next ShowProgress must go out even if it
  // repeats the last value.
  shownPercent_ = -1;
  return done;
}

void MainWindowTray::ShowProgress(std::string_view title, int percent) {
  // Repeated reports of one percentage cost a single request. The value is stored only on success,
  // so a failed change is tried again at the next report.
  if (!iconShown_ || percent == shownPercent_) return;
  if (ChangeTrayTip(window_, application_.Icon(), TrayTip(title, percent), notifier_))
    shownPercent_ = percent;
}

LRESULT MainWindowTray::OnNotify(WPARAM wParam, LPARAM lParam) {
  try {
    switch (TrayNotifyAction(static_cast<std::int64_t>(lParam))) {
      case TrayAction::ToggleWindow:
        ToggleMainWindow();
        break;
      case TrayAction::PopupMenu: {
        // At the cursor, its top-left corner there; the window is not brought forward first.
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::TrackPopupMenu(Menu(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y, 0,
                         window_, nullptr);
        break;
      }
      case TrayAction::None:
        break;
    }
  } catch (...) {
    LogIgnored("the tray icon's message");  // the default handling follows whatever happened
  }
  return ::DefWindowProcW(window_, WM_TRAYNOTIFY, wParam, lParam);
}

}  // namespace updater::win
