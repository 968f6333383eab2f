// driver.exe: reads the updater's windows the way a person sees them (texts, positions, bars, enabled
// states, message boxes) and acts on them (button clicks, posted messages). Every command prints one JSON
// object in UTF-8 on stdout. Exit code 0: done or found; 1: the condition was not met; 2: bad use or error.
//
//   wait-window CLASS TIMEOUT_MS   a visible top-level window of CLASS exists
//   wait-gone CLASS TIMEOUT_MS     no visible top-level window of CLASS is left
//   dump                           the application window, the main window and its controls
//   windows                        every top-level window
//   boxes                          every visible dialog box of the updater
//   wait-box TIMEOUT_MS            waits for a dialog box, then prints the boxes
//   press-box TEXT [TIMEOUT_MS]    clicks the button TEXT of the first box and waits for the box to close
//   click ID                       clicks the control ID of the main window
//   post TARGET MSG WPARAM LPARAM  posts a message; TARGET is main, app, class:NAME, title:TEXT or a handle
//   send TARGET MSG WPARAM LPARAM  sends a message and returns once the window has handled it (10 s at most)
//   tray-icon [HWND]               whether the shell has the tray icon 1 of the main window (or of HWND)
//   tab-order                      the main window's controls in the order the Tab key visits them
//   press ID                       a left click posted to the centre of the control ID of the main window
//   wait-menu TIMEOUT_MS           waits for a popup menu of the updater, then prints it
//   menu-key KEY...                keys for the open popup menu: down, up, enter, escape
#include <windows.h>
// Windows headers first: the common controls header needs their types.
#include <commctrl.h>
#include <shellapi.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "control_ids.h"

namespace {

constexpr const wchar_t* kMainWindowClass = L"TFormMain";
constexpr const wchar_t* kApplicationClass = L"TApplication";
constexpr const wchar_t* kDialogClass = L"#32770";
constexpr UINT kMessageTimeoutMs = 5000;

// The controls of the main window by their fixed identifiers, named as control_ids.h names them without the
// leading k: the rig reads the identifiers from there by those names.
struct ControlName {
  int id;
  const char* name;
};
namespace ids = updater::win::control_id;
constexpr ControlName kControlNames[] = {
    {ids::kStartButton, "StartButton"},
    {ids::kCurrentFileBar, "CurrentFileBar"},
    {ids::kVersionPanel, "VersionPanel"},
    {ids::kBanner, "Banner"},
    {ids::kWholeBar, "WholeBar"},
    {ids::kWholeBarLabel, "WholeBarLabel"},
    {ids::kCurrentFileBarLabel, "CurrentFileBarLabel"},
    {ids::kCancelButton, "CancelButton"},
    {ids::kStatusLabel, "StatusLabel"},
};

const char* NameOfControl(int id) {
  for (const auto& control : kControlNames) {
    if (control.id == id) return control.name;
  }
  return "";
}

class DriverError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                       nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// A JSON value built as text; strings are escaped so that every control character stays visible.
std::string Quote(const std::string& utf8) {
  std::string out = "\"";
  for (const char c : utf8) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", byte);
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::string Quote(const std::wstring& text) {
  return Quote(Utf8(text));
}
std::string Bool(bool value) {
  return value ? "true" : "false";
}
std::string Number(long long value) {
  return std::to_string(value);
}
std::string Handle(HWND window) {
  return Number(static_cast<long long>(reinterpret_cast<std::uintptr_t>(window)));
}

class Object {
 public:
  Object& Add(const char* key, const std::string& json) {
    text_ += (text_.size() > 1 ? "," : "") + Quote(std::string(key)) + ":" + json;
    return *this;
  }
  std::string Json() const { return text_ + "}"; }

 private:
  std::string text_ = "{";
};

std::string Array(const std::vector<std::string>& items) {
  std::string out = "[";
  for (std::size_t i = 0; i < items.size(); ++i) out += (i ? "," : "") + items[i];
  return out + "]";
}

std::string Rect(long left, long top, long width, long height) {
  return Array({Number(left), Number(top), Number(width), Number(height)});
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR result = 0;
  if (!SendMessageTimeoutW(window, message, wParam, lParam, SMTO_ABORTIFHUNG, kMessageTimeoutMs, &result)) {
    throw DriverError("window " + Handle(window) +
                      (IsWindow(window) ? " did not answer message " + Number(message) : " is gone"));
  }
  return static_cast<LRESULT>(result);
}

// The text as the window itself reports it (WM_GETTEXT), which is what the screen shows.
std::wstring TextOf(HWND window) {
  const auto length = static_cast<std::size_t>(Send(window, WM_GETTEXTLENGTH, 0, 0));
  std::wstring buffer(length + 1, L'\0');
  const auto copied = static_cast<std::size_t>(
      Send(window, WM_GETTEXT, static_cast<WPARAM>(buffer.size()), reinterpret_cast<LPARAM>(buffer.data())));
  buffer.resize(std::min(copied, length));
  return buffer;
}

std::wstring ClassOf(HWND window) {
  wchar_t name[256] = {};
  const int length = GetClassNameW(window, name, 256);
  return std::wstring(name, static_cast<std::size_t>(std::max(length, 0)));
}

DWORD ProcessOf(HWND window) {
  DWORD pid = 0;
  GetWindowThreadProcessId(window, &pid);
  return pid;
}

bool HasStyle(HWND window, LONG_PTR bits) {
  return (GetWindowLongPtrW(window, GWL_STYLE) & bits) == bits;
}

BOOL CALLBACK CollectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

std::vector<HWND> TopLevelWindows() {
  std::vector<HWND> windows;
  EnumWindows(CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> ChildWindows(HWND parent) {
  std::vector<HWND> windows;
  EnumChildWindows(parent, CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

std::vector<HWND> WindowsOfClass(const std::wstring& className, bool visibleOnly) {
  std::vector<HWND> found;
  for (HWND window : TopLevelWindows()) {
    if (ClassOf(window) == className && (!visibleOnly || IsWindowVisible(window))) found.push_back(window);
  }
  return found;
}

// The main window: a visible one when there is one, else any.
HWND FindMainWindow() {
  auto visible = WindowsOfClass(kMainWindowClass, true);
  if (!visible.empty()) return visible.front();
  auto any = WindowsOfClass(kMainWindowClass, false);
  return any.empty() ? nullptr : any.front();
}

// The application window that belongs to the same process as the main window.
HWND FindApplication(HWND mainWindow) {
  const auto candidates = WindowsOfClass(kApplicationClass, false);
  for (HWND window : candidates) {
    if (!mainWindow || ProcessOf(window) == ProcessOf(mainWindow)) return window;
  }
  return nullptr;
}

std::wstring WithoutAccelerators(const std::wstring& text) {
  std::wstring out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    out += text[i];
  }
  return out;
}

long long ParseNumber(const std::wstring& text) {
  const std::string narrow = Utf8(text);
  char* end = nullptr;
  const long long value = std::strtoll(narrow.c_str(), &end, 0);
  if (narrow.empty() || *end != '\0') throw DriverError("not a number: " + narrow);
  return value;
}

int ParseTimeout(const std::wstring& text) {
  return static_cast<int>(ParseNumber(text));
}

// Polls until the condition holds or the time is up; the last answer decides.
template <typename Condition>
bool WaitFor(int timeoutMs, Condition condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

std::string DescribeTopLevel(HWND window) {
  RECT rect{};
  GetWindowRect(window, &rect);
  return Object()
      .Add("hwnd", Handle(window))
      .Add("pid", Number(ProcessOf(window)))
      .Add("class", Quote(ClassOf(window)))
      .Add("title", Quote(TextOf(window)))
      .Add("visible", Bool(IsWindowVisible(window)))
      .Add("iconic", Bool(IsIconic(window)))
      .Add("enabled", Bool(IsWindowEnabled(window)))
      .Add("rect", Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top))
      .Json();
}

std::string DescribeControl(HWND mainWindow, HWND control) {
  RECT rect{};
  GetWindowRect(control, &rect);
  MapWindowPoints(nullptr, mainWindow, reinterpret_cast<POINT*>(&rect), 2);
  const int id = GetDlgCtrlID(control);
  const std::wstring className = ClassOf(control);
  Object object;
  object.Add("id", Number(id))
      .Add("name", Quote(std::string(NameOfControl(id))))
      .Add("class", Quote(className))
      .Add("text", Quote(TextOf(control)))
      .Add("rect", Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top))
      .Add("enabled", Bool(IsWindowEnabled(control)))
      .Add("visible", Bool(HasStyle(control, WS_VISIBLE)))
      .Add("parent_id", Number(GetParent(control) == mainWindow ? 0 : GetDlgCtrlID(GetParent(control))));
  if (CompareStringOrdinal(className.c_str(), -1, PROGRESS_CLASSW, -1, TRUE) == CSTR_EQUAL) {
    object
        .Add("range", Array({Number(Send(control, PBM_GETRANGE, TRUE, 0)),
                             Number(Send(control, PBM_GETRANGE, FALSE, 0))}))
        .Add("pos", Number(Send(control, PBM_GETPOS, 0, 0)))
        .Add("step", Number(Send(control, PBM_GETSTEP, 0, 0)));
  }
  return object.Json();
}

int Dump() {
  HWND mainWindow = FindMainWindow();
  HWND application = FindApplication(mainWindow);
  Object out;
  out.Add("application", application ? DescribeTopLevel(application) : "null");
  if (!mainWindow) {
    std::puts(out.Add("main_window", "null").Json().c_str());
    return 1;
  }
  RECT client{};
  GetClientRect(mainWindow, &client);
  POINT origin{0, 0};
  ClientToScreen(mainWindow, &origin);
  std::vector<std::string> controls;
  for (HWND control : ChildWindows(mainWindow)) controls.push_back(DescribeControl(mainWindow, control));
  std::string mainWindowJson = DescribeTopLevel(mainWindow);
  mainWindowJson.pop_back();  // reopen the object to add the client area and the controls
  mainWindowJson += ",\"owner\":" + Handle(GetWindow(mainWindow, GW_OWNER)) +
                    ",\"client\":" + Rect(origin.x, origin.y, client.right, client.bottom) +
                    ",\"controls\":" + Array(controls) + "}";
  std::puts(out.Add("main_window", mainWindowJson).Json().c_str());
  return 0;
}

int Windows() {
  std::vector<std::string> items;
  for (HWND window : TopLevelWindows()) items.push_back(DescribeTopLevel(window));
  std::puts(Object().Add("windows", Array(items)).Json().c_str());
  return 0;
}

// The processes of the updater: those that own a main or application window. Without either, every process
// counts, since a box may come before the windows (or after they are gone).
std::vector<DWORD> UpdaterProcesses() {
  std::vector<DWORD> pids;
  for (const wchar_t* className : {kMainWindowClass, kApplicationClass}) {
    for (HWND window : WindowsOfClass(className, false)) pids.push_back(ProcessOf(window));
  }
  return pids;
}

std::vector<HWND> Boxes() {
  const auto pids = UpdaterProcesses();
  std::vector<HWND> boxes;
  for (HWND window : WindowsOfClass(kDialogClass, true)) {
    if (pids.empty() || std::find(pids.begin(), pids.end(), ProcessOf(window)) != pids.end()) {
      boxes.push_back(window);
    }
  }
  return boxes;
}

std::string DescribeBox(HWND box) {
  std::vector<std::string> texts;
  std::vector<std::string> buttons;
  bool icon = false;
  for (HWND child : ChildWindows(box)) {
    if (!HasStyle(child, WS_VISIBLE)) continue;
    const std::wstring className = ClassOf(child);
    if (CompareStringOrdinal(className.c_str(), -1, L"Static", -1, TRUE) == CSTR_EQUAL) {
      if ((GetWindowLongPtrW(child, GWL_STYLE) & SS_TYPEMASK) == SS_ICON) {
        icon = icon || Send(child, STM_GETICON, 0, 0) != 0;
      } else {
        texts.push_back(Quote(TextOf(child)));
      }
    } else if (CompareStringOrdinal(className.c_str(), -1, L"Button", -1, TRUE) == CSTR_EQUAL) {
      buttons.push_back(Quote(TextOf(child)));
    }
  }
  return Object()
      .Add("hwnd", Handle(box))
      .Add("pid", Number(ProcessOf(box)))
      .Add("caption", Quote(TextOf(box)))
      .Add("texts", Array(texts))
      .Add("icon", Bool(icon))
      .Add("buttons", Array(buttons))
      .Json();
}

int PrintBoxes(const std::vector<HWND>& boxes) {
  std::vector<std::string> items;
  for (HWND box : boxes) items.push_back(DescribeBox(box));
  std::puts(Object().Add("boxes", Array(items)).Json().c_str());
  return boxes.empty() ? 1 : 0;
}

int WaitWindow(const std::wstring& className, int timeoutMs, bool untilGone) {
  const bool met = WaitFor(timeoutMs, [&] { return WindowsOfClass(className, true).empty() == untilGone; });
  const auto windows = WindowsOfClass(className, true);
  Object out;
  out.Add("found", Bool(!windows.empty()));
  if (!windows.empty())
    out.Add("hwnd", Handle(windows.front())).Add("pid", Number(ProcessOf(windows.front())));
  std::puts(out.Json().c_str());
  return met ? 0 : 1;
}

int WaitBox(int timeoutMs) {
  WaitFor(timeoutMs, [] { return !Boxes().empty(); });
  return PrintBoxes(Boxes());
}

int PressBox(const std::wstring& buttonText, int timeoutMs) {
  const auto boxes = Boxes();
  if (boxes.empty()) {
    std::puts(Object().Add("pressed", "false").Add("reason", Quote(std::string("no box"))).Json().c_str());
    return 1;
  }
  HWND box = boxes.front();
  for (HWND child : ChildWindows(box)) {
    if (CompareStringOrdinal(ClassOf(child).c_str(), -1, L"Button", -1, TRUE) != CSTR_EQUAL) continue;
    if (WithoutAccelerators(TextOf(child)) != WithoutAccelerators(buttonText)) continue;
    // Posted, not sent: the click may open the next modal box, which would hold a sent message.
    PostMessageW(child, BM_CLICK, 0, 0);
    const bool closed = WaitFor(timeoutMs, [box] { return !IsWindow(box) || !IsWindowVisible(box); });
    std::puts(Object().Add("pressed", "true").Add("closed", Bool(closed)).Json().c_str());
    return closed ? 0 : 1;
  }
  std::puts(
      Object().Add("pressed", "false").Add("reason", Quote(std::string("no such button"))).Json().c_str());
  return 1;
}

int Click(int id) {
  HWND mainWindow = FindMainWindow();
  HWND control = mainWindow ? GetDlgItem(mainWindow, id) : nullptr;
  if (!control) {
    // A control may sit inside another one; the identifiers are unique in the window.
    for (HWND child : mainWindow ? ChildWindows(mainWindow) : std::vector<HWND>{}) {
      if (GetDlgCtrlID(child) == id) control = child;
    }
  }
  if (!control) {
    std::puts(
        Object().Add("clicked", "false").Add("reason", Quote(std::string("no such control"))).Json().c_str());
    return 1;
  }
  const bool enabled = IsWindowEnabled(control);
  PostMessageW(control, BM_CLICK, 0, 0);
  std::puts(Object().Add("clicked", "true").Add("enabled", Bool(enabled)).Json().c_str());
  return 0;
}

HWND ResolveTarget(const std::wstring& target) {
  if (target == L"main") return FindMainWindow();
  if (target == L"app") return FindApplication(FindMainWindow());
  if (target.rfind(L"class:", 0) == 0) {
    const auto windows = WindowsOfClass(target.substr(6), false);
    return windows.empty() ? nullptr : windows.front();
  }
  if (target.rfind(L"title:", 0) == 0) return FindWindowW(nullptr, target.substr(6).c_str());
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(ParseNumber(target)));
}

int Post(const std::wstring& target, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = ResolveTarget(target);
  const bool posted = window && IsWindow(window) && PostMessageW(window, message, wParam, lParam);
  std::puts(Object().Add("posted", Bool(posted)).Add("hwnd", Handle(window)).Json().c_str());
  return posted ? 0 : 1;
}

int Send(const std::wstring& target, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND window = ResolveTarget(target);
  DWORD_PTR result = 0;
  const bool handled = window && IsWindow(window) &&
                       SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 10000, &result) != 0;
  std::puts(Object().Add("handled", Bool(handled)).Add("hwnd", Handle(window)).Json().c_str());
  return handled ? 0 : 1;
}

// The shell knows an icon by window and identifier. A change request that changes nothing succeeds only for
// an icon it has, which makes it a question that leaves the icon as it is.
int TrayIcon(HWND window) {
  NOTIFYICONDATAW record{};
  record.cbSize = NOTIFYICONDATAW_V1_SIZE;
  record.hWnd = window;
  record.uID = 1;
  record.uFlags = 0;
  const bool present = window && Shell_NotifyIconW(NIM_MODIFY, &record);
  std::puts(Object().Add("present", Bool(present)).Add("hwnd", Handle(window)).Json().c_str());
  return 0;
}

// The width and height of one line of text in the font the program asks for by face, character height (in
// pixels), weight and character set: a font handle does not cross processes, so the driver makes its own.
int Measure(const std::wstring& face, int height, int weight, int charSet, const std::wstring& text) {
  LOGFONTW wanted{};
  wanted.lfHeight = -height;
  wanted.lfWeight = weight;
  wanted.lfCharSet = static_cast<BYTE>(charSet);
  face.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  HFONT font = CreateFontIndirectW(&wanted);
  HDC dc = GetDC(nullptr);
  if (!font || !dc) throw DriverError("cannot make the font to measure with");
  const HGDIOBJ old = SelectObject(dc, font);
  SIZE size{};
  const BOOL measured = GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(nullptr, dc);
  DeleteObject(font);
  if (!measured) throw DriverError("cannot measure the text");
  std::puts(Object().Add("extent", Array({Number(size.cx), Number(size.cy)})).Json().c_str());
  return 0;
}

int TabOrder() {
  HWND mainWindow = FindMainWindow();
  if (!mainWindow) throw DriverError("no main window");
  std::vector<std::string> names;
  HWND first = GetNextDlgTabItem(mainWindow, nullptr, FALSE);
  for (HWND control = first; control && names.size() < 32;) {
    names.push_back(Quote(std::string(NameOfControl(GetDlgCtrlID(control)))));
    control = GetNextDlgTabItem(mainWindow, control, FALSE);
    if (control == first) break;
  }
  std::puts(Object().Add("tab_order", Array(names)).Json().c_str());
  return 0;
}

// The mouse messages of a left click, posted to the control at its centre: what the control makes of a
// click (a button's BN_CLICKED, a notifying static's STN_CLICKED) follows as from the mouse.
int Press(int id) {
  HWND mainWindow = FindMainWindow();
  HWND control = mainWindow ? GetDlgItem(mainWindow, id) : nullptr;
  if (!control || !IsWindowVisible(control)) {
    std::puts(Object()
                  .Add("pressed", "false")
                  .Add("reason", Quote(std::string("no visible control")))
                  .Json()
                  .c_str());
    return 1;
  }
  RECT client{};
  GetClientRect(control, &client);
  const LPARAM centre = MAKELPARAM(client.right / 2, client.bottom / 2);
  const bool posted = PostMessageW(control, WM_LBUTTONDOWN, MK_LBUTTON, centre) &&
                      PostMessageW(control, WM_LBUTTONUP, 0, centre);
  std::puts(Object().Add("pressed", Bool(posted)).Json().c_str());
  return posted ? 0 : 1;
}

constexpr const wchar_t* kMenuClass = L"#32768";

// The visible popup menus of the updater's processes.
std::vector<HWND> Menus() {
  const auto pids = UpdaterProcesses();
  std::vector<HWND> menus;
  for (HWND window : WindowsOfClass(kMenuClass, true)) {
    if (std::find(pids.begin(), pids.end(), ProcessOf(window)) != pids.end()) menus.push_back(window);
  }
  return menus;
}

int WaitMenu(int timeoutMs) {
  WaitFor(timeoutMs, [] { return !Menus().empty(); });
  const auto menus = Menus();
  std::vector<std::string> items;
  for (HWND menu : menus) {
    RECT rect{};
    GetWindowRect(menu, &rect);
    POINT cursor{};
    GetCursorPos(&cursor);
    items.push_back(
        Object()
            .Add("hwnd", Handle(menu))
            .Add("pid", Number(ProcessOf(menu)))
            .Add("rect", Rect(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top))
            .Add("cursor", Array({Number(cursor.x), Number(cursor.y)}))
            .Json());
  }
  std::puts(Object().Add("menus", Array(items)).Json().c_str());
  return menus.empty() ? 1 : 0;
}

// Keys go to the menu's thread, whose menu loop reads them whichever window has the focus.
int MenuKeys(const std::vector<std::wstring>& keys) {
  const auto menus = Menus();
  if (menus.empty()) {
    std::puts(Object().Add("sent", "false").Add("reason", Quote(std::string("no menu"))).Json().c_str());
    return 1;
  }
  for (const std::wstring& key : keys) {
    WPARAM code = 0;
    if (key == L"down")
      code = VK_DOWN;
    else if (key == L"up")
      code = VK_UP;
    else if (key == L"enter")
      code = VK_RETURN;
    else if (key == L"escape")
      code = VK_ESCAPE;
    else
      throw DriverError("unknown key " + Utf8(key));
    PostMessageW(menus.front(), WM_KEYDOWN, code, 1);
    PostMessageW(menus.front(), WM_KEYUP, code, static_cast<LPARAM>(0xC0000001u));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::puts(Object().Add("sent", "true").Json().c_str());
  return 0;
}

struct LocalFreeDeleter {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

int Run(const std::vector<std::wstring>& args) {
  const auto need = [&](std::size_t count) {
    if (args.size() < count) throw DriverError("missing arguments for " + Utf8(args[0]));
  };
  const std::wstring& command = args[0];
  if (command == L"wait-window" || command == L"wait-gone") {
    need(3);
    return WaitWindow(args[1], ParseTimeout(args[2]), command == L"wait-gone");
  }
  if (command == L"dump") return Dump();
  if (command == L"windows") return Windows();
  if (command == L"boxes") return PrintBoxes(Boxes());
  if (command == L"wait-box") {
    need(2);
    return WaitBox(ParseTimeout(args[1]));
  }
  if (command == L"press-box") {
    need(2);
    return PressBox(args[1], args.size() > 2 ? ParseTimeout(args[2]) : 5000);
  }
  if (command == L"click") {
    need(2);
    return Click(static_cast<int>(ParseNumber(args[1])));
  }
  if (command == L"post") {
    need(5);
    return Post(args[1], static_cast<UINT>(ParseNumber(args[2])), static_cast<WPARAM>(ParseNumber(args[3])),
                static_cast<LPARAM>(ParseNumber(args[4])));
  }
  if (command == L"send") {
    need(5);
    return Send(args[1], static_cast<UINT>(ParseNumber(args[2])), static_cast<WPARAM>(ParseNumber(args[3])),
                static_cast<LPARAM>(ParseNumber(args[4])));
  }
  if (command == L"tray-icon") {
    return TrayIcon(args.size() > 1 ? ResolveTarget(args[1]) : FindMainWindow());
  }
  if (command == L"tab-order") return TabOrder();
  if (command == L"measure") {
    need(6);
    return Measure(args[1], static_cast<int>(ParseNumber(args[2])), static_cast<int>(ParseNumber(args[3])),
                   static_cast<int>(ParseNumber(args[4])), args[5]);
  }
  if (command == L"press") {
    need(2);
    return Press(static_cast<int>(ParseNumber(args[1])));
  }
  if (command == L"wait-menu") {
    need(2);
    return WaitMenu(ParseTimeout(args[1]));
  }
  if (command == L"menu-key") {
    need(2);
    return MenuKeys(std::vector<std::wstring>(args.begin() + 1, args.end()));
  }
  throw DriverError("unknown command " + Utf8(command));
}

}  // namespace

int main() {
  // Rectangles in the display's own pixels, as the DPI-aware updater lays itself out; an unaware driver
  // would be handed coordinates scaled back to 96 dpi.
  SetProcessDPIAware();
  int count = 0;
  std::unique_ptr<wchar_t*, LocalFreeDeleter> argv(CommandLineToArgvW(GetCommandLineW(), &count));
  std::vector<std::wstring> args;
  for (int i = 1; argv && i < count; ++i) args.emplace_back(argv.get()[i]);
  if (args.empty()) {
    std::fputs("usage: driver COMMAND ARGS... (see the source for the commands)\n", stderr);
    return 2;
  }
  try {
    const int code = Run(args);
    std::fflush(stdout);
    return code;
  } catch (const std::exception& error) {
    std::puts(Object().Add("error", Quote(std::string(error.what()))).Json().c_str());
    return 2;
  }
}
