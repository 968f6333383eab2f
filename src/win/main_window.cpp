/*
 * Connects the updater's main window with the application, the tray icon and the callbacks set
 * from outside. Messages enter at HandleMessage, which sends commands on through OnCommand to the
 * On... handlers, tray notices to tray_, drawing to painter_ and the WM_APP range to
 * onAppMessage_. While alive_ is false, commands, tray notices and timers do not reach their
 * handlers. Closing and destruction are separate: Close runs OnClose and ends the application,
 * while OnDestroy runs when the window itself is destroyed.
 */
#include "main_window.h"

#include <algorithm>

#include "base/catalogue.h"
#include "base/errors.h"
#include "base/support_log.h"
#include "wide_text.h"

namespace updater::win {

// Members are initialised in the order the class declares them, so scale_ has to precede fonts_,
// and both have to precede painter_, which is built from them.
MainWindow::MainWindow(Application& application)
    : application_(application),
      scale_(DpiScale::OfScreen()),
      fonts_(CreateMainWindowFonts(scale_)),
      painter_(application.Instance(), scale_, fonts_.panel.Get()),
      tray_(application) {
  application_.AssertUiThread();
  RegisterWindowClass(application_.Instance(),
                      {kMainWindowClassName, CS_DBLCLKS, ::GetSysColorBrush(COLOR_BTNFACE),
                       application_.Icon(), application_.SmallIcon()});
  const SIZE frame = MainWindowFrameSize(scale_);
  const HWND window = CreateHandledWindow(
      *this, application_.Instance(), kMainWindowClassName,
      GbkToWide(Text(TextId::MainWindowCaption)).c_str(), kMainWindowStyle, kMainWindowExStyle,
      {CW_USEDEFAULT, CW_USEDEFAULT, frame.cx, frame.cy}, application_.Handle());
  if (!window) throw Failure("Cannot create the main window");
  handle_.Reset(window);
  // Messages sent inside the create call arrive before this, while alive_ is still false.
  alive_ = true;
  tray_.SetWindow(window);
  controls_ = CreateControls(window, application_.Instance(), scale_, fonts_.text.Get());
  for (const int id : {control_id::kStartButton, control_id::kCancelButton})
    painter_.FollowMouse(Control(id));
  application_.SetMainWindow(window);
  application_.SetMinimizeHandler([this] { OnApplicationMinimized(); });
  // The hide-to-tray timer counts from the window's creation, before start-up runs.
  hideToTrayTimerEnabled_ = ::SetTimer(window, kHideToTrayTimer, kHideToTrayTimerInterval, nullptr) != 0;
}

// The minimise handler captures this, so it is withdrawn before the object goes. The window is
// destroyed here in the body, while the members that WM_DESTROY and WM_NCDESTROY use still exist.
MainWindow::~MainWindow() {
  alive_ = false;
  application_.SetMinimizeHandler({});
  if (application_.MainWindow() == Handle()) application_.SetMainWindow(nullptr);
  handle_.Reset();  // OnDestroy runs on the way
}

// Gives null after WM_NCDESTROY has cleared the table.
HWND MainWindow::Control(int id) const {
  return controls_[ControlIndex(id)];
}

std::string MainWindow::Caption() const {
  application_.AssertUiThread();
  return WindowTextGbk(Handle());
}

void MainWindow::SetCaption(const std::string& text) {
  application_.AssertUiThread();
  ::SetWindowTextW(Handle(), GbkToWide(text).c_str());
}

std::string MainWindow::ControlText(int id) const {
  application_.AssertUiThread();
  return WindowTextGbk(Control(id));
}

void MainWindow::SetControlText(int id, const std::string& text) {
  application_.AssertUiThread();
  const HWND control = Control(id);
  ::SetWindowTextW(control, GbkToWide(text).c_str());
  if (id == control_id::kVersionPanel) ::InvalidateRect(control, nullptr, TRUE);  // drawn by this window
}

bool MainWindow::StartButtonEnabled() const {
  application_.AssertUiThread();
  return ::IsWindowEnabled(Control(control_id::kStartButton)) != 0;
}

void MainWindow::SetStartButtonEnabled(bool enabled) {
  application_.AssertUiThread();
  ::EnableWindow(Control(control_id::kStartButton), enabled ? TRUE : FALSE);
}

void MainWindow::SetCancelButtonEnabled(bool enabled) {
  application_.AssertUiThread();
  ::EnableWindow(Control(control_id::kCancelButton), enabled ? TRUE : FALSE);
}

void MainWindow::SetCloseTimerEnabled(bool enabled) {
  application_.AssertUiThread();
  // SetTimer on a running timer would start its interval again, so a repeated enable must not get
  // that far. The flag changes last: if the timer cannot be started, it stays false.
  if (enabled == closeTimerEnabled_) return;
  if (enabled) {
    if (!::SetTimer(Handle(), kCloseTimer, kCloseTimerInterval, nullptr))
      throw Failure("Cannot start the closing timer");
  } else {
    ::KillTimer(Handle(), kCloseTimer);
  }
  closeTimerEnabled_ = enabled;
}

void MainWindow::Refresh() {
  application_.AssertUiThread();
  // Painted as soon as the UI thread is idle, which during a run is at once: a worker that waited for the
  // paint itself would spend milliseconds on every file.
  ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// OnClose catches what its steps throw, so a failing close handler does not stop the application
// from ending.
void MainWindow::Close() {
  application_.AssertUiThread();
  OnClose();
  // The main window's close ends the application.
  application_.Terminate();
}

void MainWindow::OnClose() {
  try {
    SetTrayIcon(false);
    if (onClose_) onClose_();
  } catch (...) {
    LogIgnored("closing the main window");
  }
}

void MainWindow::OnDestroy() {
  try {
    SetTrayIcon(false);  // again, after OnClose: no effect then
  } catch (...) {
    LogIgnored("removing the tray icon");  // whatever happened, the list goes
  }
  try {
    // A run still in progress reads the list on its worker until the process ends: it stays for it.
    if (state_ && !RunInProgress()) state_->List.reset();
  } catch (...) {
    LogIgnored("destroying the main window");
  }
}

bool MainWindow::SetTrayIcon(bool add) {
  return tray_.SetIcon(add, Title());
}

void MainWindow::ShowProgressInTray() {
  if (!ApplyOnExit() || !tray_.IconShown()) return;
  const ProgressBar whole = WholeBar();
  const ProgressBar file = CurrentFileBar();
  // Nothing to show without a range, and the division below needs a maximum above zero.
  if (whole.Max() <= 0) return;
  // The whole bar counts steps; the current file's share of its step counts too.
  const double fileShare =
      file.Max() > 0 ? static_cast<double>(file.Position()) / static_cast<double>(file.Max()) : 0.0;
  // With 3 of 10 steps done and the current file at 50 of 200, this is (3 + 0.25) / 10 = 0.325,
  // shown as 32 since the cast truncates. At 10 of 10 the file's share is left out, as it would
  // count beyond the end.
  const double done = (whole.Position() + (whole.Position() < whole.Max() ? fileShare : 0.0)) / whole.Max();
  tray_.ShowProgress(Title(), static_cast<int>(std::min(done, 1.0) * 100));
}

// SetTimer repeats, so the timer is killed first and the sequence runs once even if a later step
// throws. The window stays up when NeedRunFlag is set, unless the update is applied on exit. The
// icon has to be added before ShowProgressInTray, which does nothing without it.
void MainWindow::OnHideToTrayTimer() {
  try {
    ::KillTimer(Handle(), kHideToTrayTimer);
    hideToTrayTimerEnabled_ = false;
    if (NeedRunFlag() && !ApplyOnExit()) return;
    tray_.HideMainWindow();
    SetTrayIcon(true);
    ShowProgressInTray();
  } catch (...) {
    LogIgnored("hiding to the tray");
  }
}

void MainWindow::OnApplicationMinimized() {
  try {
    Hide();
  } catch (...) {
    LogIgnored("minimising");
  }
}

void MainWindow::OnBannerClick() {
  if (onBannerClick_) onBannerClick_();
}

void MainWindow::OnToggleMenuItem() {
  try {
    tray_.ToggleMainWindow();
  } catch (...) {
    LogIgnored("the tray menu's show/hide item");
  }
}

void MainWindow::OnExitMenuItem() {
  try {
    application_.Terminate();
  } catch (...) {
    LogIgnored("the tray menu's exit item");
  }
}

// What the click handler throws is not caught here but reaches the caller.
void MainWindow::OnStartButtonClick() {
  application_.AssertUiThread();
  if (onStartClick_) onStartClick_();
}

// Without a run this is an ordinary close. During a run cancelRun_ decides: true ends the
// application directly, without OnClose, while false or no callback leaves the window and the run
// as they are.
void MainWindow::OnCancelButtonClick() {
  try {
    if (!RunInProgress()) {
      Close();
    } else if (cancelRun_ && cancelRun_()) {
      application_.Terminate();
    }
  } catch (...) {
    LogIgnored("the cancel button");
  }
}

void MainWindow::OnCloseTimer() {
  application_.Terminate();
}

bool MainWindow::OnCommand(WPARAM wParam, LPARAM lParam) {
  // Controls notify with their code in the high word; menu items with zero and no control.
  const bool fromMenu = HIWORD(wParam) == 0 && lParam == 0;
  // A known identifier counts as handled even when its notification is not acted on, such as a
  // button's focus change. BN_CLICKED is zero as well, so the high word alone cannot tell a menu
  // item from a button.
  switch (LOWORD(wParam)) {
    case control_id::kStartButton:
      if (HIWORD(wParam) == BN_CLICKED) OnStartButtonClick();
      return true;
    case control_id::kCancelButton:
      if (HIWORD(wParam) == BN_CLICKED) OnCancelButtonClick();
      return true;
    case control_id::kBanner:
      if (HIWORD(wParam) == STN_CLICKED) OnBannerClick();
      return true;
    case control_id::kToggleWindowItem:
      if (fromMenu) OnToggleMenuItem();
      return true;
    case control_id::kExitItem:
      if (fromMenu) OnExitMenuItem();
      return true;
    default:
      return false;
  }
}

LRESULT MainWindow::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Tested before the switch, so a message numbered in this range never reaches the cases below.
  if (message >= WM_APP && message <= 0xBFFF) {
    return alive_ && onAppMessage_ ? onAppMessage_(message, wParam, lParam) : 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (alive_ && OnCommand(wParam, lParam)) return 0;
      break;
    case WM_TRAYNOTIFY:
      if (alive_) return tray_.OnNotify(wParam, lParam);
      break;
    case WM_TIMER:
      if (alive_ && wParam == kCloseTimer) OnCloseTimer();
      if (alive_ && wParam == kHideToTrayTimer) OnHideToTrayTimer();
      return 0;
    // Returning 0 keeps the default procedure from destroying the window on the spot.
    case WM_CLOSE:
      if (alive_) Close();
      return 0;
    // The system uses the low four bits of wParam itself, so they are masked off before comparing.
    case WM_SYSCOMMAND:
      // The application minimises as a whole: this window has no taskbar entry of its own.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        application_.Minimize();
        return 0;
      }
      break;
    // Remembers the focused child on deactivation and gives it the focus back on activation; the
    // start button gets it when none was remembered. The default procedure would focus the window
    // itself.
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        const HWND focus = ::GetFocus();
        if (focus && ::IsChild(window, focus)) lastFocus_ = focus;
      } else {
        ::SetFocus(lastFocus_ ? lastFocus_ : Control(control_id::kStartButton));
      }
      return 0;
    // A child passes this message to its parent first, with itself in wParam; TRUE stops the child
    // from setting its own cursor.
    case WM_SETCURSOR:
      if (alive_ && reinterpret_cast<HWND>(wParam) == Control(control_id::kStartButton) &&
          LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (painter_.DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_DESTROY:
      ::KillTimer(window, kCloseTimer);
      ::KillTimer(window, kHideToTrayTimer);
      closeTimerEnabled_ = false;
      hideToTrayTimerEnabled_ = false;
      OnDestroy();
      break;
    case WM_NCDESTROY:
      alive_ = false;
      // Release, not Reset: the window is already being destroyed, and the handle is only given
      // up. The comparison further down therefore uses the window parameter, and onGone_ comes
      // last so that it finds everything cleared.
      handle_.Release();
      tray_.SetWindow(nullptr);
      controls_.fill(nullptr);
      if (application_.MainWindow() == window) application_.SetMainWindow(nullptr);
      if (onGone_) onGone_();
      break;
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace updater::win
