// The main window: its controls, texts, timers and handlers, and the message router that hands each message
// to its layout, its painter, its tray or its own handlers. Every method runs on the UI thread.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "application.h"
#include "control_ids.h"
#include "main_window_layout.h"
#include "main_window_paint.h"
#include "main_window_tray.h"
#include "progress_bar.h"
#include "run/updater_state.h"
#include "unique_handle.h"
#include "win32.h"
#include "window_class.h"

namespace updater::win {

// The class name that other programs and the test driver find the window by.
inline constexpr wchar_t kMainWindowClassName[] = L"TFormMain";

// The timers of the main window (SetTimer identifiers) and their intervals.
inline constexpr UINT_PTR kCloseTimer = 1;
inline constexpr UINT_PTR kHideToTrayTimer = 2;
inline constexpr UINT kCloseTimerInterval = 800;
inline constexpr UINT kHideToTrayTimerInterval = 3000;

class MainWindow final : public MessageHandler {
 public:
  // Creates the window hidden, owned by the application window. The application must outlive it.
  explicit MainWindow(Application& application);
  ~MainWindow();
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND Handle() const noexcept { return handle_.Get(); }
  HWND Control(int id) const;

  std::string Caption() const;
  void SetCaption(const std::string& text);
  std::string ControlText(int id) const;
  void SetControlText(int id, const std::string& text);

  ProgressBar CurrentFileBar() const { return ProgressBar(Control(control_id::kCurrentFileBar)); }
  ProgressBar WholeBar() const { return ProgressBar(Control(control_id::kWholeBar)); }

  bool StartButtonEnabled() const;
  void SetStartButtonEnabled(bool enabled);
  void SetCancelButtonEnabled(bool enabled);
  bool CloseTimerEnabled() const { return closeTimerEnabled_; }
  void SetCloseTimerEnabled(bool enabled);
  bool HideToTrayTimerEnabled() const { return hideToTrayTimerEnabled_; }

  void Show() { tray_.Show(); }
  void Hide() { tray_.Hide(); }
  bool Visible() const { return tray_.Visible(); }
  void Refresh();  // the whole window is painted again as soon as the UI thread is idle
  // As the close box: the close handler runs, then the application ends (this window's close ends it).
  void Close();
  // The show and hide sequences, the icon and its menu.
  MainWindowTray& Tray() noexcept { return tray_; }

  // The handlers of the window's own controls, timers and menu.
  void OnStartButtonClick();  // runs the handler the wiring set; its failures reach the caller
  // Closes the window, or during a run that is still fetching, ends it and the program as 退出升级 does.
  void OnCancelButtonClick();
  void OnCloseTimer();
  void OnHideToTrayTimer();  // once, 3 s after creation: to the tray unless the host program is to be run
  void OnApplicationMinimized();
  void OnBannerClick();
  void OnToggleMenuItem();  // 显示/隐藏
  void OnExitMenuItem();    // 退出升级: the application ends at once

  // Adds or removes the tray icon with this window, the application's icon and the tip made of Title.
  bool SetTrayIcon(bool add);
  // A run that installs on the host program's exit shows its progress in the tray icon's tip.
  void ShowProgressInTray();

  // The updater's state: NeedRunFlag and Title are read when they are needed, and the file lists are freed
  // with the window. Without a state the window acts as with a fresh one.
  void SetUpdaterState(UpdaterState* state) { state_ = state; }
  void SetStartClickHandler(std::function<void()> handler) { onStartClick_ = std::move(handler); }
  // Asked whether an update run is under way: the cancel button does nothing then, and the run keeps the
  // list.
  void SetRunInProgressQuery(std::function<bool()> query) { runInProgress_ = std::move(query); }
  // The cancel button's click during a run: true when the run was cancelled and the program may end.
  void SetCancelRunHandler(std::function<bool()> handler) { cancelRun_ = std::move(handler); }
  void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }  // as it closes
  void SetBannerClickHandler(std::function<void()> handler) { onBannerClick_ = std::move(handler); }

  // For the window port: the messages of the WM_APP range, and the news that the window is gone.
  void SetAppMessageHandler(std::function<LRESULT(UINT, WPARAM, LPARAM)> handler) {
    onAppMessage_ = std::move(handler);
  }
  void SetGoneHandler(std::function<void()> handler) { onGone_ = std::move(handler); }

 private:
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  bool OnCommand(WPARAM wParam, LPARAM lParam);  // false: not one of this window's controls or items
  void OnClose();
  void OnDestroy();
  bool NeedRunFlag() const { return state_ && state_->NeedRunFlag; }
  bool ApplyOnExit() const { return state_ && state_->ApplyOnExit; }
  std::string Title() const {
    return state_ && state_->List ? state_->List->TitleFor(CurrentLanguage()) : std::string();
  }
  bool RunInProgress() const { return runInProgress_ && runInProgress_(); }

  Application& application_;
  DpiScale scale_;
  bool alive_ = false;
  bool closeTimerEnabled_ = false;
  bool hideToTrayTimerEnabled_ = false;
  HWND lastFocus_ = nullptr;
  ControlHandles controls_{};
  UpdaterState* state_ = nullptr;
  std::function<void()> onStartClick_;
  std::function<bool()> runInProgress_;
  std::function<bool()> cancelRun_;
  std::function<void()> onClose_;
  std::function<void()> onBannerClick_;
  std::function<LRESULT(UINT, WPARAM, LPARAM)> onAppMessage_;
  std::function<void()> onGone_;
  MainWindowFonts fonts_;
  MainWindowPainter painter_;
  MainWindowTray tray_;
  WindowHandle handle_;  // last: the window goes before its fonts, pictures and menu
};

}  // namespace updater::win
