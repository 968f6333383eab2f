/*
 * Drives a real main form through window messages and checks what it shows, what it asks of the
 * tray and what state it leaves behind. FormMainTest uses the UiTest fixture as it is, while
 * TrayFormTest also hands the form an updater state and a notifier that logs the requests it
 * receives. SendMessageW returns after the form has handled the message, so those effects are
 * checked at once; timers and the quit message need PumpUntil with a time limit. The form must be
 * destroyed while the state and the logs it reports to still exist.
 */
#include "form_main.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "text.h"
#include "tray_tip.h"
#include "ui_fixture.h"
#include "update_list.h"

namespace updater::win {
namespace {

// The zeroed buffer makes a failed lookup come back as an empty string; a name over 63 characters
// would be cut.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// Gives the control's rectangle relative to its parent's client area, the coordinates the design
// table uses. GetWindowRect answers in screen coordinates, and MapWindowPoints converts the RECT
// as two points, top left and bottom right.
RECT ClientRectOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

using FormMainTest = UiTest;

TEST_F(FormMainTest, WindowHasTheDesignLayoutAndTexts) {
  const HDC screen = ::GetDC(nullptr);
  const int dpi = ::GetDeviceCaps(screen, LOGPIXELSY);
  ::ReleaseDC(nullptr, screen);
  // GTEST_SKIP returns from the test body, so no pixel size below is compared at another scale.
  if (dpi != 96) GTEST_SKIP() << "the design sizes hold at 96 dpi; this display has " << dpi;

  const HWND form = form_->Handle();
  EXPECT_EQ(ClassOf(form), L"TFormMain");
  EXPECT_EQ(::GetWindow(form, GW_OWNER), application_.Handle());
  EXPECT_EQ(ClassOf(application_.Handle()), L"TApplication");
  // Texts are compared as GBK bytes, written as escapes so that the encoding of the source does
  // not matter.
  EXPECT_EQ(form_->Caption(), "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2");  // 升级程序
  EXPECT_FALSE(form_->Visible());

  RECT client;
  ::GetClientRect(form, &client);
  // A client rectangle starts at 0,0, so right and bottom are its width and height.
  EXPECT_EQ(client.right, 433);
  EXPECT_EQ(client.bottom, 230);
  const LONG_PTR style = ::GetWindowLongPtrW(form, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  struct Expected {
    int id;
    const wchar_t* className;
    // Position within the form's client area, then size, in pixels at 96 dpi.
    int left, top, width, height;
    std::string text;
    bool tabStop;
  };
  const Expected controls[] = {
      {control_id::Image1, L"Static", 0, 0, 115, 230, "", false},
      // "     从旧版本( %S )本升级到新版本( %S )"
      {control_id::Panel1, L"Static", 119, 11, 300, 33,
       "     \xB4\xD3\xBE\xC9\xB0\xE6\xB1\xBE( %S )\xB1\xBE\xC9\xFD\xBC\xB6\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE( "
       "%S )",
       false},
      {control_id::LabelShowInfo, L"Static", 120, 68, 297, 13, "\xD7\xBC\xB1\xB8\xC9\xFD\xBC\xB6...", false},
      {control_id::Label1, L"Static", 120, 108, 51, 13, "\xB5\xB1\xC7\xB0\xBD\xF8\xB6\xC8", false},
      {control_id::PB_Cur, L"msctls_progress32", 177, 102, 242, 17, "", false},
      {control_id::Label2, L"Static", 120, 150, 50, 13, "\xD5\xFB\xCC\xE5\xBD\xF8\xB6\xC8", false},
      {control_id::PB_Whole, L"msctls_progress32", 179, 142, 240, 18, "", false},
      {control_id::btn_Update, L"Button", 165, 167, 117, 41, "\xBF\xAA\xCA\xBC\xC9\xFD\xBC\xB6", true},
      {control_id::Btn_Cancel, L"Button", 311, 166, 111, 41, "\xCD\xCB\xB3\xF6\xC9\xFD\xBC\xB6", true},
  };
  for (const Expected& expected : controls) {
    SCOPED_TRACE(expected.id);
    const HWND control = ::GetDlgItem(form, expected.id);
    // An assertion that ends the test, because the checks below need a valid handle.
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, form_->Control(expected.id));
    // Window class names are case-insensitive, so the comparison ignores case.
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), expected.className), 0) << ClassOf(control).c_str();
    const RECT rect = ClientRectOf(control);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    EXPECT_EQ(rect.right - rect.left, expected.width);
    EXPECT_EQ(rect.bottom - rect.top, expected.height);
    EXPECT_EQ(WindowTextGbk(control), expected.text);
    EXPECT_EQ((::GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) != 0, expected.tabStop);
  }
  for (const ProgressBar& bar : {form_->PB_Cur(), form_->PB_Whole()}) {
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
  }

  // Tab order: btn_Update, PB_Cur, Panel1, PB_Whole, Btn_Cancel; only the buttons take the focus.
  std::vector<int> windowed;
  // GW_CHILD gives the child at the top of the Z order and GW_HWNDNEXT steps down from it. The
  // dialog functions tab in that same order, so the walk reads the tab order, including controls
  // without WS_TABSTOP.
  for (HWND child = ::GetWindow(form, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    // The labels and the banner are left out, so their place among the siblings is not fixed by
    // this test.
    if (id == control_id::btn_Update || id == control_id::PB_Cur || id == control_id::Panel1 ||
        id == control_id::PB_Whole || id == control_id::Btn_Cancel)
      windowed.push_back(id);
  }
  EXPECT_EQ(windowed, (std::vector<int>{control_id::btn_Update, control_id::PB_Cur, control_id::Panel1,
                                        control_id::PB_Whole, control_id::Btn_Cancel}));
  // Starting from no control yields the first tab stop. The step from Btn_Cancel must wrap back to
  // it, which proves that the two buttons are the whole cycle.
  const HWND first = ::GetNextDlgTabItem(form, nullptr, FALSE);
  EXPECT_EQ(first, form_->Control(control_id::btn_Update));
  EXPECT_EQ(::GetNextDlgTabItem(form, first, FALSE), form_->Control(control_id::Btn_Cancel));
  EXPECT_EQ(::GetNextDlgTabItem(form, form_->Control(control_id::Btn_Cancel), FALSE), first);
}

// The cancel button's effect depends on whether btn_Update is enabled: the form takes a disabled
// btn_Update as the sign of a run.
TEST_F(FormMainTest, ButtonsAndCloseBoxActThroughTheirHandlers) {
  int updateClicks = 0;
  int closes = 0;
  form_->SetUpdateClickHandler([&] { ++updateClicks; });
  form_->SetCloseHandler([&] { ++closes; });
  form_->Show();
  const HWND updateButton = form_->Control(control_id::btn_Update);
  const HWND cancelButton = form_->Control(control_id::Btn_Cancel);

  ::SendMessageW(updateButton, BM_CLICK, 0, 0);
  EXPECT_EQ(updateClicks, 1);

  // During a run (btn_Update disabled) the cancel button does nothing.
  form_->SetUpdateButtonEnabled(false);
  ::SendMessageW(cancelButton, BM_CLICK, 0, 0);
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(application_.TerminateRequested());

  form_->SetUpdateButtonEnabled(true);
  ::SendMessageW(cancelButton, BM_CLICK, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(application_.TerminateRequested());
  // The request is visible at once, but the quit message arrives only when messages are pumped.
  EXPECT_TRUE(PumpUntil([this] { return application_.QuitReceived(); }, 2000));

  // The close box closes the same way; the window itself stays until the program takes it down.
  ::SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  // The close handler runs again although termination was already requested: one call from the
  // button and one from the close box make 2.
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(::IsWindow(form_->Handle()));
}

TEST_F(FormMainTest, CloseTimerEndsTheApplicationAfterItsInterval) {
  form_->SetCloseTimerEnabled(true);
  form_->SetCloseTimerEnabled(false);
  // TerminateRequested is not reset within a test, so the switched-off case has to come first;
  // after a real expiry this wait would succeed at once.
  EXPECT_FALSE(PumpUntil([this] { return application_.TerminateRequested(); }, 1200))
      << "a timer switched off still fired";

  // Taken before the timer is switched on, so the measured time cannot come out shorter than the
  // timer's own wait.
  const ULONGLONG start = ::GetTickCount64();
  form_->SetCloseTimerEnabled(true);
  ASSERT_TRUE(PumpUntil([this] { return application_.TerminateRequested(); }, 3000));
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  // The bounds are wide because timer messages come late on a busy machine; they exclude an
  // immediate close and a wait of two seconds or more.
  EXPECT_GE(elapsed, 700u);
  EXPECT_LT(elapsed, 2000u);
}

// The window as the tray sees it: the requests it sends to the shell, and the state it reads and frees.
class TrayFormTest : public UiTest {
 protected:
  // Fills the list before the form gets the state. The title given here is what the tray tip is
  // later checked against, and the list's presence shows whether the form has freed it.
  TrayFormTest() {
    state_.List =
        ParseUpdateList("[RunData]\r\nTitleStr=Tarsel\r\nUpdateFileList=a.dll\r\nDeleteFileList=b.txt\r\n");
    Attach();
  }
  // The window goes first: its destruction still reports to the members below.
  ~TrayFormTest() override { form_.reset(); }

  // Watches a (new) form's requests and gives it the state.
  void Attach() {
    // The form works on this object itself, not on a copy: destroying the form empties
    // state_.List.
    form_->SetUpdaterState(&state_);
    form_->SetTrayNotifier([this](DWORD request, FirstLayoutNotifyIconDataA& record) {
      // Logged before the throw below, so a refused request still shows up in the lists.
      requests_.push_back(request);
      records_.push_back(record);
      if (failRequests_) throw std::runtime_error("the shell refused");
    });
  }

  // The application window stands for the taskbar entry, which is separate from the form's own
  // visibility.
  bool ApplicationVisible() const { return ::IsWindowVisible(application_.Handle()) != 0; }
  // Imitates the shell's callback for the tray icon: the icon's id in wParam and the mouse message
  // in lParam. It returns after the form has dealt with it, which for the menu means after the
  // menu has closed.
  LRESULT Notify(LPARAM mouseMessage) {
    return ::SendMessageW(form_->Handle(), WM_TRAYNOTIFY, kTrayIconId, mouseMessage);
  }

  UpdaterState state_;
  // Filled in step with records_: the request at an index belongs to the record at the same index.
  std::vector<DWORD> requests_;
  std::vector<FirstLayoutNotifyIconDataA> records_;
  // Makes the notifier throw after logging, as if the shell had refused the request.
  bool failRequests_ = false;
};

// With NeedRunFlag false the timer hides the form and the taskbar entry, adds the icon and
// switches itself off.
TEST_F(TrayFormTest, TimerFormMinHidesToTheTrayOnceWhenTheHostIsNotToBeRun) {
  state_.NeedRunFlag = false;
  const ULONGLONG start = ::GetTickCount64();
  form_->Show();
  EXPECT_TRUE(form_->FormMinTimerEnabled());
  ASSERT_TRUE(PumpUntil([this] { return !form_->Visible(); }, 6000)) << "never hidden";
  // The timer started with the window, just before this test began.
  EXPECT_GE(::GetTickCount64() - start, 2500u);
  EXPECT_FALSE(form_->FormMinTimerEnabled());
  EXPECT_FALSE(ApplicationVisible()) << "the taskbar entry stays";
  EXPECT_TRUE(application_.Minimized());

  // Exactly one request, asserted because records_[0] is read next.
  ASSERT_EQ(requests_, std::vector<DWORD>{NIM_ADD});
  const FirstLayoutNotifyIconDataA& record = records_[0];
  EXPECT_EQ(record.hWnd, form_->Handle());
  EXPECT_EQ(record.hIcon, application_.Icon());
  EXPECT_EQ(record.uCallbackMessage, WM_TRAYNOTIFY);
  // The tip is the TitleStr from the parsed list followed by the fixed suffix.
  EXPECT_EQ(std::string(record.szTip), "Tarsel" + std::string(kTrayTipSuffix));

  // Back on the screen, it stays there: the timer acts once.
  form_->ShowMainWindow();
  EXPECT_TRUE(form_->Visible());
  EXPECT_TRUE(ApplicationVisible());
  EXPECT_FALSE(application_.Minimized());
  // Waits beyond the 2500 ms the first hiding had to take at least, so that a timer still running
  // would have time to show itself.
  EXPECT_FALSE(PumpUntil([this] { return !form_->Visible(); }, 3500)) << "hidden a second time";
  EXPECT_EQ(requests_.size(), 1u);
}

// With NeedRunFlag true the tick still switches the timer off but has no other effect. The test
// therefore waits for the timer flag, the one thing that changes.
TEST_F(TrayFormTest, TimerFormMinChangesNothingWhenTheHostIsToBeRun) {
  state_.NeedRunFlag = true;
  form_->Show();
  ASSERT_TRUE(PumpUntil([this] { return !form_->FormMinTimerEnabled(); }, 6000)) << "the timer never ticked";
  EXPECT_TRUE(form_->Visible());
  EXPECT_TRUE(ApplicationVisible());
  EXPECT_FALSE(application_.Minimized());
  EXPECT_TRUE(requests_.empty());
}

TEST_F(TrayFormTest, LeftPressTogglesTheWindowAndOtherNotificationsDoNothing) {
  form_->Show();
  // The left press 0x201 and the right press 0x204 are missing here because they do act: one
  // toggles the window, the other opens the menu.
  for (const LPARAM ignored : {0x200, 0x202, 0x203, 0x205, 0x206, 0x207}) {
    Notify(ignored);
    EXPECT_TRUE(form_->Visible()) << std::hex << ignored;
  }
  // A double click must toggle once, not twice: the first press hides the form, and the 0x202 and
  // 0x203 that follow leave it hidden. Only the next 0x201 brings it back.
  Notify(0x201);
  EXPECT_FALSE(form_->Visible());
  EXPECT_FALSE(ApplicationVisible());
  Notify(0x202);
  Notify(0x203);  // the double click that follows a first press
  EXPECT_FALSE(form_->Visible());
  Notify(0x201);
  EXPECT_TRUE(form_->Visible());
  EXPECT_TRUE(ApplicationVisible());
  EXPECT_FALSE(application_.Minimized());

  // 显示/隐藏 does the same.
  ::SendMessageW(form_->Handle(), WM_COMMAND, control_id::N1, 0);
  EXPECT_FALSE(form_->Visible());
  ::SendMessageW(form_->Handle(), WM_COMMAND, control_id::N1, 0);
  EXPECT_TRUE(form_->Visible());
  EXPECT_TRUE(requests_.empty()) << "hiding and showing leave the icon alone";
}

// What InspectMenu found while the menu was open; found stays false if no visible menu window
// turned up.
struct SeenMenu {
  bool found = false;
  HMENU menu = nullptr;
  POINT topLeft{};
};

// A timer callback gets no user pointer, so the result travels through this global. It must point
// to a live SeenMenu whenever InspectMenu may run.
SeenMenu* seenMenu = nullptr;

// Runs inside the menu's own loop: looks at the open menu, then closes it.
void CALLBACK InspectMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  // "#32768" is the system's window class for menus, which makes the open popup findable without a
  // handle from the form.
  if (const HWND window = ::FindWindowW(L"#32768", nullptr); window && ::IsWindowVisible(window)) {
    seenMenu->found = true;
    // Asks the menu window which HMENU it shows, so the test can tell the form's own popup from
    // another menu.
    seenMenu->menu = reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0));
    RECT rect;
    ::GetWindowRect(window, &rect);
    seenMenu->topLeft = {rect.left, rect.top};
  }
  ::EndMenu();
}

// Returns the item's text as GBK bytes; an item without text, such as a separator, gives an empty
// string.
std::string MenuText(HMENU menu, int position) {
  wchar_t text[64] = {};
  ::GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
  return WideToGbk(text);
}

TEST_F(TrayFormTest, RightPressOpensTheMenuAtTheCursorShownOrHidden) {
  const HMENU menu = form_->PopupMenuIcon();
  // Asserted first, since the checks below address positions 0 to 2.
  ASSERT_EQ(::GetMenuItemCount(menu), 3);
  EXPECT_EQ(MenuText(menu, 0), "\xCF\xD4\xCA\xBE/\xD2\xFE\xB2\xD8");  // 显示/隐藏
  EXPECT_EQ(::GetMenuItemID(menu, 0), static_cast<UINT>(control_id::N1));
  EXPECT_TRUE(::GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(MenuText(menu, 2), "\xCD\xCB\xB3\xF6\xC9\xFD\xBC\xB6");  // 退出升级
  EXPECT_EQ(::GetMenuItemID(menu, 2), static_cast<UINT>(control_id::N3));

  ::SetCursorPos(200, 150);
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    if (shown) form_->ShowMainWindow();
    if (!shown) form_->HideMainWindow();
    // The position is read back instead of assuming 200,150, because the system may keep the
    // cursor elsewhere.
    POINT cursor;
    ::GetCursorPos(&cursor);
    // Notify blocks in the menu's own message loop, so the inspection has to be armed beforehand.
    // The 300 ms timer belongs to the thread and fires inside that loop, where InspectMenu ends
    // the menu and lets Notify return.
    SeenMenu seen;
    seenMenu = &seen;
    ::SetTimer(nullptr, 0, 300, &InspectMenu);
    Notify(0x204);
    // seen dies at the end of this pass, so the global must not keep pointing to it.
    seenMenu = nullptr;
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.menu, menu);
    EXPECT_EQ(seen.topLeft.x, cursor.x);
    EXPECT_EQ(seen.topLeft.y, cursor.y);
    EXPECT_EQ(form_->Visible(), shown) << "opening the menu changes nothing else";
  }
}

// Unlike Btn_Cancel, the menu's exit item is not held back by a disabled btn_Update.
TEST_F(TrayFormTest, ExitItemEndsTheApplicationAlsoDuringARun) {
  form_->Show();
  form_->SetUpdateButtonEnabled(false);  // a run in progress
  ::SendMessageW(form_->Handle(), WM_COMMAND, control_id::N3, 0);
  EXPECT_TRUE(application_.TerminateRequested());
  EXPECT_TRUE(PumpUntil([this] { return application_.QuitReceived(); }, 2000));
}

TEST_F(TrayFormTest, CloseAndDestroyRemoveTheIconAndDestroyFreesTheLists) {
  form_->Show();
  ::SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  ASSERT_EQ(requests_, std::vector<DWORD>{NIM_DELETE});
  EXPECT_EQ(records_[0].hWnd, form_->Handle());
  EXPECT_EQ(records_[0].uID, kTrayIconId);
  EXPECT_TRUE(application_.TerminateRequested());
  // Closing only asks the application to end; the list stays until the form is destroyed.
  EXPECT_TRUE(state_.List);

  failRequests_ = true;  // the list goes even when the removal fails
  form_.reset();
  // Destruction asks for the removal again even though closing already did, hence two entries. The
  // second is logged although the notifier throws, and the exception must not stop the list from
  // being freed.
  EXPECT_EQ(requests_, (std::vector<DWORD>{NIM_DELETE, NIM_DELETE}));
  EXPECT_FALSE(state_.List);
  EXPECT_EQ(application_.MainWindow(), nullptr);
}

// A disabled btn_Update at destruction means the run still uses the list, so only the icon is
// removed.
TEST_F(TrayFormTest, DestroyDuringARunLeavesTheListsToTheRun) {
  form_->SetUpdateButtonEnabled(false);
  form_.reset();
  EXPECT_EQ(requests_, std::vector<DWORD>{NIM_DELETE});
  EXPECT_TRUE(state_.List);
}

// Minimising differs from hiding to the tray: the form disappears, but the application window
// stays visible and no icon is requested.
TEST_F(TrayFormTest, MinimisingHidesTheWindowAndKeepsTheTaskbarEntry) {
  form_->Show();
  ::SendMessageW(form_->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(form_->Visible());
  EXPECT_TRUE(application_.Minimized());
  EXPECT_TRUE(ApplicationVisible());

  form_->ShowMainWindow();
  EXPECT_TRUE(form_->Visible());
  EXPECT_FALSE(application_.Minimized());
  EXPECT_TRUE(requests_.empty());
}

// Press and release fall on the same point inside the 115 by 230 banner, which makes them one
// click.
TEST_F(TrayFormTest, BannerClickRunsImage1Click) {
  int clicks = 0;
  form_->SetImageClickHandler([&] { ++clicks; });
  const HWND image = form_->Control(control_id::Image1);
  ::SendMessageW(image, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
  ::SendMessageW(image, WM_LBUTTONUP, 0, MAKELPARAM(50, 50));
  EXPECT_EQ(clicks, 1);
}

// A button drawn into a bitmap through its own painting: the glyph (green) stands left of the caption (dark),
// and the pair sits in the middle of the button.
TEST_F(TrayFormTest, ButtonsShowTheGlyphLeftOfTheCaptionThePairCentred) {
  for (const int id : {control_id::btn_Update, control_id::Btn_Cancel}) {
    SCOPED_TRACE(id);
    const HWND button = form_->Control(id);
    RECT client;
    ::GetClientRect(button, &client);
    BITMAPINFO info{};
    // The negative height makes the bitmap top-down, so row 0 is the top. At 32 bits per pixel
    // rows have no padding, which lets pixels[y * width + x] address a pixel directly.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    BitmapHandle bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    MemoryDcHandle dc(::CreateCompatibleDC(nullptr));
    // Kept so that the bitmap can be selected out again before its handle is released; GDI does
    // not delete a bitmap properly while a DC holds it.
    const HGDIOBJ old = ::SelectObject(dc.Get(), bitmap.Get());
    ::SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
    ::GdiFlush();
    // GDI may batch its drawing, so the flush above has to come before the memory is read
    // directly.
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    // Empty ranges: left starts beyond the last column and right before the first, so the first
    // hit sets both. A right edge still at -1 means that colour was not found.
    int greenLeft = client.right, greenRight = -1, darkLeft = client.right, darkRight = -1;
    for (int y = 0; y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) {
        const std::uint32_t pixel = pixels[y * client.right + x];
        const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
                  b = static_cast<int>(pixel & 0xFF);
        // Away from the frame: what is inside is glyph and caption.
        if (x < 3 || y < 3 || x >= client.right - 3 || y >= client.bottom - 3) continue;
        // Green must clearly exceed red and blue: 40,160,60 counts as glyph, since 160 > 90 and
        // 160 > 100, while 60,60,60 falls through to caption. Blended edge pixels may match
        // neither.
        if (g > r + 50 && g > b + 40) {
          greenLeft = std::min(greenLeft, x);
          greenRight = std::max(greenRight, x);
        } else if (r < 90 && g < 90 && b < 90) {
          darkLeft = std::min(darkLeft, x);
          darkRight = std::max(darkRight, x);
        }
      }
    }
    ::SelectObject(dc.Get(), old);
    // Without a hit the ranges keep their start values and the margins below would mean nothing.
    ASSERT_GE(greenRight, 0) << "no glyph";
    ASSERT_GE(darkRight, 0) << "no caption";
    EXPECT_LE(greenRight - greenLeft + 1, 32);
    EXPECT_GE(greenRight - greenLeft + 1, 28);
    EXPECT_LT(greenRight, darkLeft) << "the glyph is left of the caption";
    const int leftMargin = greenLeft;
    // Columns count from 0, hence the 1: in a button 117 wide, a caption ending at column 101
    // leaves 117 - 1 - 101 = 15 pixels. A glyph starting at column 15 is then exactly centred.
    const int rightMargin = client.right - 1 - darkRight;
    EXPECT_NEAR(leftMargin, rightMargin, 3) << "glyph from " << greenLeft << ", caption to " << darkRight;
  }
}

}  // namespace
}  // namespace updater::win
