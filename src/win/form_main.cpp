/*
 * Builds and runs the main window: its controls, fonts, pictures, tray menu and two timers. The
 * system calls WindowProcedure, which finds the object behind the window and passes the message to
 * HandleMessage; from there clicks, timers and tray messages go to small handlers, several of
 * which forward to callbacks set from outside. The alive_ flag opens these handlers once the
 * window exists and shuts them before it is destroyed. Layout numbers are for 96 dpi and pass
 * through Scale. Window state belongs to the UI thread, which many methods assert first.
 */
#include "form_main.h"

#include <commctrl.h>

#include <cstdint>
#include <stdexcept>

#include "glyph_button.h"
#include "text.h"
#include "tray_tip.h"

namespace updater::win {
namespace {

// 升级程序
constexpr char kDesignCaption[] = "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2";
// "     从旧版本( %S )本升级到新版本( %S )"
constexpr char kPanelDesignText[] =
    "     \xB4\xD3\xBE\xC9\xB0\xE6\xB1\xBE( %S )\xB1\xBE\xC9\xFD\xBC\xB6\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE( %S "
    ")";
// 准备升级...
constexpr char kLabelShowInfoText[] = "\xD7\xBC\xB1\xB8\xC9\xFD\xBC\xB6...";
// 当前进度
constexpr char kLabel1Text[] = "\xB5\xB1\xC7\xB0\xBD\xF8\xB6\xC8";
// 整体进度
constexpr char kLabel2Text[] = "\xD5\xFB\xCC\xE5\xBD\xF8\xB6\xC8";
// 开始升级
constexpr char kUpdateButtonText[] = "\xBF\xAA\xCA\xBC\xC9\xFD\xBC\xB6";
// 退出升级
constexpr char kCancelButtonText[] = "\xCD\xCB\xB3\xF6\xC9\xFD\xBC\xB6";
// 显示/隐藏
constexpr char kN1Text[] = "\xCF\xD4\xCA\xBE/\xD2\xFE\xB2\xD8";
// 退出升级
constexpr char kN3Text[] = "\xCD\xCB\xB3\xF6\xC9\xFD\xBC\xB6";
// 宋体
constexpr char kFontFace[] = "\xCB\xCE\xCC\xE5";
constexpr char kPanelFontFace[] = "MS Sans Serif";

// Without WS_THICKFRAME and WS_MAXIMIZEBOX the user cannot resize the window, so the controls are
// placed once and not moved again.
constexpr DWORD kFormStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
constexpr DWORD kFormExStyle = 0;

// One row per control. Positions and sizes are client coordinates at 96 dpi, style is added to
// WS_CHILD | WS_VISIBLE, and a null text means an empty caption. SS_OWNERDRAW and BS_OWNERDRAW
// bring the control's painting to DrawItem, and SS_NOTIFY is what makes the picture report clicks.
struct ControlLayout {
  int id;
  const wchar_t* className;
  DWORD style;
  int left, top, width, height;
  const char* text;
};

// In the order the window declares its components, which is also the tab order: btn_Update, PB_Cur, Panel1,
// PB_Whole, Btn_Cancel, of which only the two buttons take the focus.
const ControlLayout kLayout[] = {
    {control_id::btn_Update, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, 165, 167, 117, 41, kUpdateButtonText},
    {control_id::PB_Cur, PROGRESS_CLASSW, 0, 177, 102, 242, 17, nullptr},
    {control_id::Panel1, L"STATIC", SS_OWNERDRAW, 119, 11, 300, 33, kPanelDesignText},
    {control_id::Image1, L"STATIC", SS_OWNERDRAW | SS_NOTIFY, 0, 0, 115, 230, nullptr},
    {control_id::PB_Whole, PROGRESS_CLASSW, 0, 179, 142, 240, 18, nullptr},
    {control_id::Label2, L"STATIC", SS_LEFTNOWORDWRAP, 120, 150, 50, 13, kLabel2Text},
    {control_id::Label1, L"STATIC", SS_LEFTNOWORDWRAP, 120, 108, 51, 13, kLabel1Text},
    {control_id::Btn_Cancel, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, 311, 166, 111, 41, kCancelButtonText},
    {control_id::LabelShowInfo, L"STATIC", SS_LEFTNOWORDWRAP, 120, 68, 297, 13, kLabelShowInfoText},
};

// Between a button's glyph and its caption.
constexpr int kGlyphSpacing = 4;

bool IsButton(int id) {
  return id == control_id::btn_Update || id == control_id::Btn_Cancel;
}

// The slot in controls_ is the distance from btn_Update, which itself has slot 0. Control and
// CreateControls both rely on this, so the identifiers from btn_Update to LabelShowInfo must stay
// one unbroken run.
constexpr std::size_t IndexOf(int id) {
  return static_cast<std::size_t>(id - control_id::btn_Update);
}

// Widens with the sign kept: on 64-bit Windows -1 becomes all one bits, and the low 32 bits still
// read as -1.
WPARAM AsWParam(std::int32_t value) {
  return static_cast<WPARAM>(static_cast<std::intptr_t>(value));
}
LPARAM AsLParam(std::int32_t value) {
  return static_cast<LPARAM>(value);
}

// A class that is already registered counts as success, so a second window can be made in the same
// process; it then uses the class as first registered.
void RegisterFormClass(HINSTANCE instance, HICON icon, HICON smallIcon, WNDPROC procedure) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof(windowClass);
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = procedure;
  windowClass.hInstance = instance;
  windowClass.hIcon = icon;
  windowClass.hIconSm = smallIcon;
  windowClass.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
  windowClass.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
  windowClass.lpszClassName = kFormMainClassName;
  if (!::RegisterClassExW(&windowClass) && ::GetLastError() != ERROR_CLASS_ALREADY_EXISTS)
    throw std::runtime_error("Cannot register the main window class");
}

FontHandle CreateFontFor(const char* face, int height, LONG weight, BYTE charSet) {
  LOGFONTW font{};
  font.lfHeight = -height;  // character height, as opposed to cell height
  font.lfWeight = weight;
  font.lfCharSet = charSet;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const std::wstring wideFace = GbkToWide(face);
  // At most LF_FACESIZE - 1 = 31 characters are copied; the zeroed structure supplies the
  // terminator.
  wideFace.copy(font.lfFaceName, LF_FACESIZE - 1);
  return FontHandle(::CreateFontIndirectW(&font));
}

// The vertical resolution of the screen, or 96 when it cannot be had, which makes Scale return its
// values unchanged.
int ScreenDpi() {
  const HDC screen = ::GetDC(nullptr);
  const int dpi = screen ? ::GetDeviceCaps(screen, LOGPIXELSY) : 96;
  if (screen) ::ReleaseDC(nullptr, screen);
  return dpi > 0 ? dpi : 96;
}

}  // namespace

// With TRUE, PBM_GETRANGE returns the lower limit; with FALSE, as in Max, the upper one.
std::int32_t ProgressBar::Min() const {
  return static_cast<std::int32_t>(::SendMessageW(control_, PBM_GETRANGE, TRUE, 0));
}

std::int32_t ProgressBar::Max() const {
  return static_cast<std::int32_t>(::SendMessageW(control_, PBM_GETRANGE, FALSE, 0));
}

std::int32_t ProgressBar::Position() const {
  return static_cast<std::int32_t>(::SendMessageW(control_, PBM_GETPOS, 0, 0));
}

// The message sets both limits together, so the other one is read back first and passed along
// unchanged. SetMax does the same the other way round.
void ProgressBar::SetMin(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETRANGE32, AsWParam(value), AsLParam(Max()));
}

void ProgressBar::SetMax(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETRANGE32, AsWParam(Min()), AsLParam(value));
}

void ProgressBar::SetStep(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETSTEP, AsWParam(value), 0);
}

void ProgressBar::SetPosition(std::int32_t value) {
  ::SendMessageW(control_, PBM_SETPOS, AsWParam(value), 0);
}

void ProgressBar::StepIt() {
  ::SendMessageW(control_, PBM_STEPIT, 0, 0);
}

// The order matters: the fonts must exist before CreateControls hands one to the controls, and the
// window before its children and timer. The window class must be registered before the window is
// created.
TFormMain::TFormMain(Application& application) : application_(application), dpi_(ScreenDpi()) {
  application_.AssertUiThread();
  RegisterFormClass(application_.Instance(), application_.Icon(), application_.SmallIcon(),
                    &TFormMain::WindowProcedure);

  // The texts are Chinese: ask for the Chinese character set, so that where the face is missing the system
  // picks one that has the characters rather than one that draws boxes.
  font_ = CreateFontFor(kFontFace, Scale(12), FW_NORMAL, GB2312_CHARSET);
  // The panel's face has no Chinese characters; the system's font linking supplies them.
  panelFont_ = CreateFontFor(kPanelFontFace, Scale(13), FW_BOLD, DEFAULT_CHARSET);

  // The scaled size is that of the client area; AdjustWindowRectEx adds caption and borders around
  // it, so the layout fits exactly.
  RECT frame{0, 0, Scale(kClientWidth), Scale(kClientHeight)};
  ::AdjustWindowRectEx(&frame, kFormStyle, FALSE, kFormExStyle);
  // The application window becomes the owner, and this is passed along so that WindowProcedure can
  // store it when WM_NCCREATE arrives.
  const HWND window =
      ::CreateWindowExW(kFormExStyle, kFormMainClassName, GbkToWide(kDesignCaption).c_str(), kFormStyle,
                        CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left, frame.bottom - frame.top,
                        application_.Handle(), nullptr, application_.Instance(), this);
  if (!window) throw std::runtime_error("Cannot create the main window");
  handle_.Reset(window);
  // Messages sent during creation have been handled by now; from here on the handlers guarded by
  // alive_ run.
  alive_ = true;
  // The same 115 x 230 as the Image1 row of the layout, so DrawImage can copy the bitmap pixel for
  // pixel.
  banner_ = LoadBanner(application_.Instance(), Scale(115), Scale(230));
  glyph_ = Glyph(application_.Instance(), Scale(kGlyphSize));
  CreateControls();
  CreatePopupMenuIcon();
  application_.SetMainWindow(window);
  // The handler captures this, so the destructor has to take it back before the object goes.
  application_.SetMinimizeHandler([this] { ApplicationEvents1Minimize(); });
  // TimerFormMin counts from the window's creation, before start-up runs.
  formMinTimerEnabled_ = ::SetTimer(window, kTimerFormMin, kTimerFormMinInterval, nullptr) != 0;
}

// First shuts the handlers, then detaches from the application, and destroys the window last, as
// that sends further messages to this object.
TFormMain::~TFormMain() {
  alive_ = false;
  application_.SetMinimizeHandler({});
  if (application_.MainWindow() == Handle()) application_.SetMainWindow(nullptr);
  handle_.Reset();  // FormDestroy runs on the way
}

// Creates the controls from the table and gives both bars a range of 0 to 100. A control that
// cannot be created ends the construction with an exception.
void TFormMain::CreateControls() {
  for (const ControlLayout& layout : kLayout) {
    const std::wstring text = layout.text ? GbkToWide(layout.text) : std::wstring();
    const HWND control = ::CreateWindowExW(
        0, layout.className, text.c_str(), WS_CHILD | WS_VISIBLE | layout.style, Scale(layout.left),
        Scale(layout.top), Scale(layout.width), Scale(layout.height), Handle(),
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), application_.Instance(), nullptr);
    if (!control) throw std::runtime_error("Cannot create a control of the main window");
    // The control is reachable through Control from here on.
    controls_[IndexOf(layout.id)] = control;
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font_.Get()), FALSE);
    // Only the two buttons need the mouse tracking that ButtonProcedure adds.
    if (IsButton(layout.id))
      ::SetWindowSubclass(control, &TFormMain::ButtonProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
  }
  // The range comes before the position, because a progress bar keeps its position within its
  // limits.
  for (const int id : {control_id::PB_Cur, control_id::PB_Whole}) {
    ProgressBar bar(Control(id));
    bar.SetMin(0);
    bar.SetMax(100);
    bar.SetPosition(0);
  }
}

// The menu is built once and shown again at each request. Its identifiers come back in WM_COMMAND,
// where HandleMessage tells N1 from N3.
void TFormMain::CreatePopupMenuIcon() {
  popupMenu_.Reset(::CreatePopupMenu());
  if (!popupMenu_) throw std::runtime_error("Cannot create the tray menu");
  const HMENU menu = popupMenu_.Get();
  if (!::AppendMenuW(menu, MF_STRING, control_id::N1, GbkToWide(kN1Text).c_str()) ||
      !::AppendMenuW(menu, MF_SEPARATOR, control_id::N2, nullptr) ||
      !::AppendMenuW(menu, MF_STRING, control_id::N3, GbkToWide(kN3Text).c_str()))
    throw std::runtime_error("Cannot fill the tray menu");
}

// Converts a 96 dpi length to the screen's and rounds to the nearest pixel: at 120 dpi 115 becomes
// 143.75, hence 144, and at 96 dpi it stays 115.
int TFormMain::Scale(int value) const {
  return ::MulDiv(value, dpi_, 96);
}

// Throws for an identifier outside the layout. Once the window has gone the result is null, as
// WM_NCDESTROY clears the table.
HWND TFormMain::Control(int id) const {
  if (id < control_id::btn_Update || id > control_id::LabelShowInfo)
    throw std::out_of_range("No such control");
  return controls_[IndexOf(id)];
}

std::string TFormMain::Caption() const {
  application_.AssertUiThread();
  return WindowTextGbk(Handle());
}

void TFormMain::SetCaption(const std::string& text) {
  application_.AssertUiThread();
  ::SetWindowTextW(Handle(), GbkToWide(text).c_str());
}

std::string TFormMain::ControlText(int id) const {
  application_.AssertUiThread();
  return WindowTextGbk(Control(id));
}

void TFormMain::SetControlText(int id, const std::string& text) {
  application_.AssertUiThread();
  const HWND control = Control(id);
  ::SetWindowTextW(control, GbkToWide(text).c_str());
  // DrawPanel reads the window text at each paint, so setting the text and asking for a repaint is
  // enough.
  if (id == control_id::Panel1) ::InvalidateRect(control, nullptr, TRUE);  // drawn by this window
}

bool TFormMain::UpdateButtonEnabled() const {
  application_.AssertUiThread();
  return ::IsWindowEnabled(Control(control_id::btn_Update)) != 0;
}

void TFormMain::SetUpdateButtonEnabled(bool enabled) {
  application_.AssertUiThread();
  ::EnableWindow(Control(control_id::btn_Update), enabled ? TRUE : FALSE);
}

// Asking for the state it already has does nothing; setting the timer again would start its
// interval anew and put off the closing.
void TFormMain::SetCloseTimerEnabled(bool enabled) {
  application_.AssertUiThread();
  if (enabled == closeTimerEnabled_) return;
  if (enabled) {
    if (!::SetTimer(Handle(), kTimerAppClose, kTimerAppCloseInterval, nullptr))
      throw std::runtime_error("Cannot start the closing timer");
  } else {
    ::KillTimer(Handle(), kTimerAppClose);
  }
  // Reached only when the timer call did not throw, so the flag does not claim a timer that failed
  // to start.
  closeTimerEnabled_ = enabled;
}

// The first call centres the window; later calls leave it where the user moved it. On a 1920 x
// 1080 screen a 440 x 260 frame would go to (740, 410).
void TFormMain::Show() {
  application_.AssertUiThread();
  if (!shown_) {
    RECT frame;
    ::GetWindowRect(Handle(), &frame);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    ::SetWindowPos(Handle(), nullptr, (::GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                   (::GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0,
                   SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    shown_ = true;
  }
  application_.ShowTaskbarEntry();
  ::ShowWindow(Handle(), SW_SHOW);
  ::SetForegroundWindow(Handle());
}

void TFormMain::Hide() {
  application_.AssertUiThread();
  ::ShowWindow(Handle(), SW_HIDE);
}

// Reads the window's own style bit, so a window covered by others still counts as visible.
bool TFormMain::Visible() const {
  return (::GetWindowLongPtrW(Handle(), GWL_STYLE) & WS_VISIBLE) != 0;
}

// RDW_UPDATENOW paints the window and its controls before the call returns, so a change shows even
// while the UI thread is too busy to reach its message loop.
void TFormMain::Refresh() {
  application_.AssertUiThread();
  ::RedrawWindow(Handle(), nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN | RDW_UPDATENOW);
}

// Does not destroy the window: it runs the closing steps and asks the loop to end. The window
// itself goes with this object.
void TFormMain::Close() {
  application_.AssertUiThread();
  FormClose();
  // The main window's close ends the application.
  application_.Terminate();
}

// The icon goes before the callback, so a callback that throws cannot leave it behind.
void TFormMain::FormClose() {
  try {
    SetTrayIcon(false);
    if (onClose_) onClose_();
  } catch (...) {
    // FormClose drops its own failures.
  }
}

// Runs from WM_DESTROY, which comes before the children are destroyed, so btn_Update can still be
// asked whether it is enabled.
void TFormMain::FormDestroy() {
  try {
    SetTrayIcon(false);  // again, after FormClose: no effect then
  } catch (...) {
    // Whatever happened, the lists go.
  }
  try {
    // A run still in progress (btn_Update disabled) reads the lists on its worker until the process ends:
    // they stay for it.
    const HWND updateButton = Control(control_id::btn_Update);
    // The button handle is null when the window is destroyed before its controls were made; the
    // lists are then left alone.
    if (state_ && updateButton && ::IsWindowEnabled(updateButton)) {
      state_->List.reset();
    }
  } catch (...) {
    // FormDestroy drops its own failures.
  }
}

// Adding and removing share the same window, icon and tip; win:: is needed because this method
// hides the free function of the same name.
bool TFormMain::SetTrayIcon(bool add) {
  return win::SetTrayIcon(add, Handle(), application_.Icon(), TrayTip(Title()), trayNotifier_);
}

// Sends the window to the tray: both it and the application's taskbar entry disappear.
// ShowMainWindow is the way back.
void TFormMain::HideMainWindow() {
  application_.AssertUiThread();
  // The application minimises (its minimise event hides this window already) and leaves the taskbar.
  ::SendMessageW(application_.Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  ::ShowWindow(application_.Handle(), SW_HIDE);
  Hide();
}

void TFormMain::ShowMainWindow() {
  application_.AssertUiThread();
  // The application window is restored first, since HideMainWindow left it minimised and hidden;
  // Show then brings back its taskbar entry and this window.
  application_.Restore();
  Show();
}

void TFormMain::ToggleMainWindow() {
  if (Visible()) {
    HideMainWindow();
  } else {
    ShowMainWindow();
  }
}

// Runs once, although system timers repeat: it stops its own timer first. Unless NeedRunFlag holds
// the window open, the program then moves to the tray.
void TFormMain::TimerFormMinTimer() {
  try {
    ::KillTimer(Handle(), kTimerFormMin);
    formMinTimerEnabled_ = false;
    if (NeedRunFlag()) return;
    HideMainWindow();
    // Comes after hiding, so the icon appears once the window has left the screen.
    SetTrayIcon(true);
  } catch (...) {
    // The handler drops its own failures.
  }
}

void TFormMain::ApplicationEvents1Minimize() {
  try {
    Hide();
  } catch (...) {
    // The handler drops its own failures.
  }
}

void TFormMain::Image1Click() {
  if (onImageClick_) onImageClick_();
}

void TFormMain::N1Click() {
  try {
    ToggleMainWindow();
  } catch (...) {
    // The handler drops its own failures.
  }
}

// Ends the message loop directly, without FormClose; the tray icon is removed by FormDestroy when
// the window is destroyed.
void TFormMain::N3Click() {
  try {
    application_.Terminate();
  } catch (...) {
    // The handler drops its own failures.
  }
}

// Turns a message from the tray icon into an action: toggle the window, open the menu or do
// nothing. The default handling follows in each case.
LRESULT TFormMain::WMTrayNotify(HWND window, WPARAM wParam, LPARAM lParam) {
  try {
    switch (TrayNotifyAction(static_cast<std::int64_t>(lParam))) {
      case TrayAction::ToggleWindow:
        ToggleMainWindow();
        break;
      case TrayAction::PopupMenu: {
        // At the cursor, its top-left corner there; the window is not brought forward first.
        POINT cursor{};
        ::GetCursorPos(&cursor);
        ::TrackPopupMenu(PopupMenuIcon(), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, cursor.x, cursor.y,
                         0, window, nullptr);
        break;
      }
      case TrayAction::None:
        break;
    }
  } catch (...) {
    // The default handling follows whatever happened.
  }
  return ::DefWindowProcW(window, WM_TRAYNOTIFY, wParam, lParam);
}

// The work itself lies behind the callback. What it throws ends in WindowProcedure.
void TFormMain::btn_UpdateClick() {
  application_.AssertUiThread();
  if (onUpdateClick_) onUpdateClick_();
}

// Ignored while btn_Update is disabled, that is, during a run, so this button cannot break one
// off.
void TFormMain::Btn_CancelClick() {
  if (UpdateButtonEnabled()) Close();
}

void TFormMain::TimerAppCloseTimer() {
  application_.Terminate();
}

// Returns false for a control it does not know, and HandleMessage then leaves the item to the
// default handling.
bool TFormMain::DrawItem(const DRAWITEMSTRUCT& item) const {
  switch (static_cast<int>(item.CtlID)) {
    case control_id::Panel1:
      DrawPanel(item);
      return true;
    case control_id::Image1:
      DrawImage(item);
      return true;
    case control_id::btn_Update:
    case control_id::Btn_Cancel:
      // The button under the mouse gets the hot look; hotButton_ is kept up to date by
      // ButtonProcedure.
      DrawGlyphButton(item, glyph_, Scale(kGlyphSpacing), item.hwndItem == hotButton_);
      return true;
    default:
      return false;
  }
}

void TFormMain::DrawImage(const DRAWITEMSTRUCT& item) const {
  const RECT& area = item.rcItem;
  // Without a banner no source context is made, and the area is filled with the window's
  // background colour instead.
  MemoryDcHandle source(banner_ ? ::CreateCompatibleDC(item.hDC) : nullptr);
  if (!source) {
    ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  // The bitmap is deselected again before the context goes, because banner_ keeps it for the next
  // paint.
  const HGDIOBJ old = ::SelectObject(source.Get(), banner_.Get());
  ::BitBlt(item.hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, source.Get(), 0, 0,
           SRCCOPY);
  ::SelectObject(source.Get(), old);
}

void TFormMain::DrawPanel(const DRAWITEMSTRUCT& item) const {
  // A panel: raised outer bevel, lowered inner bevel, its caption centred in its own font.
  RECT area = item.rcItem;
  ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  ::DrawEdge(item.hDC, &area, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
  ::DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  // With BF_ADJUST each edge has taken one pixel off every side, so at 96 dpi the 300 x 33 panel
  // leaves 296 x 29 for the text.
  const std::wstring text = GbkToWide(WindowTextGbk(item.hwndItem));
  const HGDIOBJ oldFont = ::SelectObject(item.hDC, panelFont_.Get());
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, ::GetSysColor(COLOR_BTNTEXT));
  ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
  ::SelectObject(item.hDC, oldFont);
}

// Bridges from the system's plain function call to the object, whose address is kept in the
// window's user data from WM_NCCREATE until WM_NCDESTROY.
LRESULT CALLBACK TFormMain::WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TFormMain*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  // Some messages, such as WM_GETMINMAXINFO, arrive before WM_NCCREATE, when there is no object to
  // ask yet.
  if (!self) return ::DefWindowProcW(window, message, wParam, lParam);
  try {
    return self->HandleMessage(window, message, wParam, lParam);
  } catch (...) {
    // Each handler ends at its own boundary; nothing crosses the system's message dispatch.
    return 0;
  }
}

LRESULT CALLBACK TFormMain::ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR,
                                            DWORD_PTR self) {
  // The hot look of a themed button follows the mouse, which owner-drawn buttons do not track themselves.
  auto* form = reinterpret_cast<TFormMain*>(self);
  switch (message) {
    case WM_MOUSEMOVE:
      if (form->hotButton_ != button) {
        form->hotButton_ = button;
        // A leave request is good for one WM_MOUSELEAVE, so it is made anew each time the mouse
        // enters a button.
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, button, 0};
        ::TrackMouseEvent(&track);
        ::InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      if (form->hotButton_ == button) {
        form->hotButton_ = nullptr;
        ::InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_NCDESTROY:
      // Drops the handle before it becomes invalid, then takes the subclass off, as must be done
      // before the button is gone.
      if (form->hotButton_ == button) form->hotButton_ = nullptr;
      ::RemoveWindowSubclass(button, &TFormMain::ButtonProcedure, 1);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(button, message, wParam, lParam);
}

LRESULT TFormMain::HandleMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages in the WM_APP range belong to the callback, and the answer is 0 when there is none.
  // This test comes ahead of the switch, so a message with a case of its own, such as
  // WM_TRAYNOTIFY, must be numbered outside the range.
  if (message >= WM_APP && message <= 0xBFFF) {
    return alive_ && onAppMessage_ ? onAppMessage_(message, wParam, lParam) : 0;
  }
  switch (message) {
    case WM_COMMAND:
      if (!alive_) break;
      // The low word is the identifier. For a control the high word is its notification code, and
      // for a menu item both the high word and lParam are 0, which the N1 and N3 cases check.
      switch (LOWORD(wParam)) {
        case control_id::btn_Update:
          if (HIWORD(wParam) == BN_CLICKED) btn_UpdateClick();
          return 0;
        case control_id::Btn_Cancel:
          if (HIWORD(wParam) == BN_CLICKED) Btn_CancelClick();
          return 0;
        case control_id::Image1:
          if (HIWORD(wParam) == STN_CLICKED) Image1Click();
          return 0;
        case control_id::N1:
          if (HIWORD(wParam) == 0 && lParam == 0) N1Click();
          return 0;
        case control_id::N3:
          if (HIWORD(wParam) == 0 && lParam == 0) N3Click();
          return 0;
        default:
          break;
      }
      break;
    case WM_TRAYNOTIFY:
      if (!alive_) break;
      return WMTrayNotify(window, wParam, lParam);
    case WM_TIMER:
      if (alive_ && wParam == kTimerAppClose) TimerAppCloseTimer();
      if (alive_ && wParam == kTimerFormMin) TimerFormMinTimer();
      return 0;
    case WM_CLOSE:
      if (alive_) Close();
      // Returning here keeps the default handling from destroying the window, which stays until
      // its owner object goes.
      return 0;
    // The system uses the low four bits of the command itself: 0xF022 must be masked to 0xF020 to
    // be recognised as SC_MINIMIZE.
    case WM_SYSCOMMAND:
      // The application minimises as a whole: this window has no taskbar entry of its own.
      if ((wParam & 0xFFF0) == SC_MINIMIZE) {
        application_.Minimize();
        return 0;
      }
      break;
    case WM_ACTIVATE:
      if (LOWORD(wParam) == WA_INACTIVE) {
        // Remembers the control that had the focus and gives it back on the next activation; the
        // first time btn_Update gets it. Returning 0 keeps the default handling from moving the
        // focus to the window itself.
        const HWND focus = ::GetFocus();
        if (focus && ::IsChild(window, focus)) lastFocus_ = focus;
      } else {
        ::SetFocus(lastFocus_ ? lastFocus_ : Control(control_id::btn_Update));
      }
      return 0;
    case WM_SETCURSOR:
      if (alive_ && reinterpret_cast<HWND>(wParam) == Control(control_id::btn_Update) &&
          LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_HAND));
        // TRUE stops further handling, which would set the arrow again.
        return TRUE;
      }
      break;
    case WM_DRAWITEM:
      if (DrawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return TRUE;
      break;
    case WM_DESTROY:
      ::KillTimer(window, kTimerAppClose);
      ::KillTimer(window, kTimerFormMin);
      closeTimerEnabled_ = false;
      formMinTimerEnabled_ = false;
      FormDestroy();
      break;
    case WM_NCDESTROY: {
      ::SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      alive_ = false;
      // The system is already destroying the window, so ownership is given up here to keep the
      // handle from being destroyed a second time.
      handle_.Release();
      controls_.fill(nullptr);
      if (application_.MainWindow() == window) application_.SetMainWindow(nullptr);
      // Called last, when the handles are cleared and the application no longer points to this
      // window.
      if (onGone_) onGone_();
      return ::DefWindowProcW(window, message, wParam, lParam);
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace updater::win
