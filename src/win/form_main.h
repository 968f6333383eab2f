// The main window: its controls at their design positions, its texts, pictures, timers, the tray icon with
// its menu, the show and hide sequences and the handlers that belong to the window itself. Every method runs
// on the UI thread.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "application.h"
#include "artwork.h"
#include "control_ids.h"
#include "tray_icon.h"
#include "unique_handle.h"
#include "updater_state.h"
#include "win32.h"

namespace updater::win {

inline constexpr wchar_t kFormMainClassName[] = L"TFormMain";

// The timers of the main window (SetTimer identifiers).
inline constexpr UINT_PTR kTimerAppClose = 1;
inline constexpr UINT_PTR kTimerFormMin = 2;

inline constexpr int kClientWidth = 433;
inline constexpr int kClientHeight = 230;
inline constexpr UINT kTimerAppCloseInterval = 800;
inline constexpr UINT kTimerFormMinInterval = 3000;
// The shell's notifications for the tray icon.
inline constexpr UINT WM_TRAYNOTIFY = kTrayNotifyMessage;

// A progress bar control seen through the properties the logic uses.
class ProgressBar {
 public:
  explicit ProgressBar(HWND control) : control_(control) {}
  std::int32_t Min() const;
  std::int32_t Max() const;
  std::int32_t Position() const;
  void SetMin(std::int32_t value);
  void SetMax(std::int32_t value);
  void SetStep(std::int32_t value);
  void SetPosition(std::int32_t value);
  void StepIt();

 private:
  HWND control_;
};

class TFormMain {
 public:
  // Creates the window hidden, owned by the application window. The application must outlive it.
  explicit TFormMain(Application& application);
  ~TFormMain();
  TFormMain(const TFormMain&) = delete;
  TFormMain& operator=(const TFormMain&) = delete;

  HWND Handle() const noexcept { return handle_.Get(); }
  HWND Control(int id) const;

  std::string Caption() const;
  void SetCaption(const std::string& text);
  std::string ControlText(int id) const;
  void SetControlText(int id, const std::string& text);

  ProgressBar PB_Cur() const { return ProgressBar(Control(control_id::PB_Cur)); }
  ProgressBar PB_Whole() const { return ProgressBar(Control(control_id::PB_Whole)); }

  bool UpdateButtonEnabled() const;
  void SetUpdateButtonEnabled(bool enabled);
  bool CloseTimerEnabled() const { return closeTimerEnabled_; }
  void SetCloseTimerEnabled(bool enabled);

  // Centred on the desktop the first time; the application window shows the taskbar entry.
  void Show();
  void Hide();
  bool Visible() const;
  void Refresh();  // repaints now
  // As the close box: FormClose, then the application ends (the main window's close ends the program).
  void Close();

  // The show and hide sequences: hidden, the updater is off the screen and off the taskbar.
  void HideMainWindow();
  void ShowMainWindow();
  void ToggleMainWindow();

  // The handlers of the window's own controls, timers and menu.
  void btn_UpdateClick();  // runs the click handler the wiring set; its failures reach the caller
  void Btn_CancelClick();  // closes the window unless a run is in progress (btn_Update disabled)
  void TimerAppCloseTimer();
  void TimerFormMinTimer();  // once, 3 s after creation: to the tray unless the host program is to be run
  bool FormMinTimerEnabled() const { return formMinTimerEnabled_; }
  void ApplicationEvents1Minimize();
  void Image1Click();
  void N1Click();  // 显示/隐藏
  void N3Click();  // 退出升级: the application ends at once
  HMENU PopupMenuIcon() const noexcept { return popupMenu_.Get(); }

  // Adds or removes the tray icon with this window, the application's icon and the tip made of Title.
  bool SetTrayIcon(bool add);

  // The updater's state: NeedRunFlag and Title are read when they are needed, and the file lists are freed
  // with the window. Without a state the window acts as with a fresh one.
  void SetUpdaterState(UpdaterState* state) { state_ = state; }
  // Where the tray requests go; the shell unless replaced.
  void SetTrayNotifier(TrayNotifier notifier) { trayNotifier_ = std::move(notifier); }
  void SetUpdateClickHandler(std::function<void()> handler) { onUpdateClick_ = std::move(handler); }
  void SetCloseHandler(std::function<void()> handler) { onClose_ = std::move(handler); }  // after FormClose
  void SetImageClickHandler(std::function<void()> handler) { onImageClick_ = std::move(handler); }

  // For the window port: the messages of the WM_APP range, and the news that the window is gone.
  void SetAppMessageHandler(std::function<LRESULT(UINT, WPARAM, LPARAM)> handler) {
    onAppMessage_ = std::move(handler);
  }
  void SetGoneHandler(std::function<void()> handler) { onGone_ = std::move(handler); }

 private:
  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self);
  LRESULT HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT WMTrayNotify(HWND window, WPARAM wParam, LPARAM lParam);
  void CreateControls();
  void CreatePopupMenuIcon();
  void FormClose();
  void FormDestroy();
  bool DrawItem(const DRAWITEMSTRUCT& item) const;
  void DrawPanel(const DRAWITEMSTRUCT& item) const;
  void DrawImage(const DRAWITEMSTRUCT& item) const;
  int Scale(int value) const;
  bool NeedRunFlag() const { return state_ && state_->NeedRunFlag; }
  std::string Title() const { return state_ && state_->List ? state_->List->title : std::string(); }

  Application& application_;
  int dpi_ = 96;
  bool alive_ = false;
  bool shown_ = false;
  bool closeTimerEnabled_ = false;
  bool formMinTimerEnabled_ = false;
  HWND lastFocus_ = nullptr;
  HWND hotButton_ = nullptr;
  std::array<HWND, 9> controls_{};
  UpdaterState* state_ = nullptr;
  TrayNotifier trayNotifier_ = &NotifyShell;
  std::function<void()> onUpdateClick_;
  std::function<void()> onClose_;
  std::function<void()> onImageClick_;
  std::function<LRESULT(UINT, WPARAM, LPARAM)> onAppMessage_;
  std::function<void()> onGone_;
  FontHandle font_;
  FontHandle panelFont_;
  BitmapHandle banner_;
  Glyph glyph_;
  MenuHandle popupMenu_;
  WindowHandle handle_;  // last: the window goes before its fonts, pictures and menu
};

}  // namespace updater::win
