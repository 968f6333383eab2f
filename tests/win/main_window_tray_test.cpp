// The main window and the tray: the hide-to-tray timer, the icon's notifications, its menu and the items'
// handlers.
#include "main_window_tray.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <string>
#include <vector>

#include "base/catalogue.h"
#include "tray_tip.h"
#include "ui_fixture.h"
#include "wide_text.h"

namespace updater::win {
namespace {

TEST_F(WatchedWindowTest, HideToTrayTimerHidesToTheTrayOnceWhenTheHostIsNotToBeRun) {
  state_.NeedRunFlag = false;
  // The fixture has already built the window, so the span measured from here can only come out
  // shorter than the timer's own: 2500 ms is a floor, not the interval.
  const ULONGLONG start = ::GetTickCount64();
  mainWindow_->Show();
  EXPECT_TRUE(mainWindow_->HideToTrayTimerEnabled());
  ASSERT_TRUE(PumpUntil([this] { return !mainWindow_->Visible(); }, 6000)) << "never hidden";
  // The timer started with the window, just before this test began.
  EXPECT_GE(::GetTickCount64() - start, 2500u);
  EXPECT_FALSE(mainWindow_->HideToTrayTimerEnabled());
  EXPECT_FALSE(ApplicationVisible()) << "the taskbar entry stays";
  EXPECT_TRUE(application_.Minimized());

  // The fixture's notifier appends to requests_ and records_ together, so exactly one request also
  // means that records_[0] exists.
  ASSERT_EQ(requests_, std::vector<DWORD>{NIM_ADD});
  const FirstLayoutNotifyIconDataA& record = records_[0];
  EXPECT_EQ(record.hWnd, mainWindow_->Handle());
  EXPECT_EQ(record.hIcon, application_.Icon());
  EXPECT_EQ(record.uCallbackMessage, WM_TRAYNOTIFY);
  EXPECT_EQ(std::string(record.szTip),
            std::string("Tarsel") + CatalogueText(Language::SimplifiedChinese, TextId::TrayTipSuffix));

  // Back on the screen, it stays there: the timer acts once.
  mainWindow_->Tray().ShowMainWindow();
  EXPECT_TRUE(mainWindow_->Visible());
  EXPECT_TRUE(ApplicationVisible());
  EXPECT_FALSE(application_.Minimized());
  // PumpUntil returns false only when the whole 3500 ms have passed, so a passing run waits that
  // long. The span exceeds the 2500 ms floor above, to give a repeating timer time to tick again.
  EXPECT_FALSE(PumpUntil([this] { return !mainWindow_->Visible(); }, 3500)) << "hidden a second time";
  EXPECT_EQ(requests_.size(), 1u);
}

TEST_F(WatchedWindowTest, HideToTrayTimerChangesNothingWhenTheHostIsToBeRun) {
  state_.NeedRunFlag = true;
  mainWindow_->Show();
  // The window stays visible in this case, so the wait is for the timer to switch itself off, the
  // sign that it has ticked.
  ASSERT_TRUE(PumpUntil([this] { return !mainWindow_->HideToTrayTimerEnabled(); }, 6000))
      << "the timer never ticked";
  EXPECT_TRUE(mainWindow_->Visible());
  EXPECT_TRUE(ApplicationVisible());
  EXPECT_FALSE(application_.Minimized());
  EXPECT_TRUE(requests_.empty());
}

TEST_F(WatchedWindowTest, LeftPressTogglesTheWindowAndOtherNotificationsDoNothing) {
  mainWindow_->Show();
  // 0x204 is left out because it opens the menu, whose own loop would keep Notify from returning.
  for (const LPARAM ignored : {0x200, 0x202, 0x203, 0x205, 0x206, 0x207}) {
    Notify(ignored);
    EXPECT_TRUE(mainWindow_->Visible()) << std::hex << ignored;
  }
  // Notify sends the message instead of posting it, so the handler is done when it returns and the
  // result can be checked without pumping.
  Notify(0x201);
  EXPECT_FALSE(mainWindow_->Visible());
  EXPECT_FALSE(ApplicationVisible());
  // A double click arrives as 0x201, 0x202, 0x203. If the last toggled too, the window just hidden
  // would come straight back.
  Notify(0x202);
  Notify(0x203);  // the double click that follows a first press
  EXPECT_FALSE(mainWindow_->Visible());
  Notify(0x201);
  EXPECT_TRUE(mainWindow_->Visible());
  EXPECT_TRUE(ApplicationVisible());
  EXPECT_FALSE(application_.Minimized());

  // 显示/隐藏 does the same.
  ::SendMessageW(mainWindow_->Handle(), WM_COMMAND, control_id::kToggleWindowItem, 0);
  EXPECT_FALSE(mainWindow_->Visible());
  ::SendMessageW(mainWindow_->Handle(), WM_COMMAND, control_id::kToggleWindowItem, 0);
  EXPECT_TRUE(mainWindow_->Visible());
  EXPECT_TRUE(requests_.empty()) << "hiding and showing leave the icon alone";
}

struct SeenMenu {
  bool found = false;
  HMENU menu = nullptr;
  POINT topLeft{};
};

// A timer procedure is handed no pointer of the caller's, so the result travels through this
// global. It points at a local of the test and is set only around the call that opens the menu.
SeenMenu* seenMenu = nullptr;

// Runs inside the menu's own loop: looks at the open menu, then closes it.
void CALLBACK InspectMenu(HWND, UINT, UINT_PTR timer, DWORD) {
  ::KillTimer(nullptr, timer);
  // #32768 is the window class of Windows' own menus; the visibility check passes over one that
  // exists but is not on the screen.
  if (const HWND window = ::FindWindowW(L"#32768", nullptr); window && ::IsWindowVisible(window)) {
    seenMenu->found = true;
    seenMenu->menu = reinterpret_cast<HMENU>(::SendMessageW(window, MN_GETHMENU, 0, 0));
    RECT rect;
    ::GetWindowRect(window, &rect);
    seenMenu->topLeft = {rect.left, rect.top};
  }
  ::EndMenu();
}

std::string MenuText(HMENU menu, int position) {
  wchar_t text[64] = {};
  ::GetMenuStringW(menu, static_cast<UINT>(position), text, 64, MF_BYPOSITION);
  return WideToGbk(text);
}

TEST_F(WatchedWindowTest, RightPressOpensTheMenuAtTheCursorShownOrHidden) {
  const HMENU menu = mainWindow_->Tray().Menu();
  ASSERT_EQ(::GetMenuItemCount(menu), 3);
  EXPECT_EQ(MenuText(menu, 0), "\xCF\xD4\xCA\xBE/\xD2\xFE\xB2\xD8");  // 显示/隐藏
  EXPECT_EQ(::GetMenuItemID(menu, 0), static_cast<UINT>(control_id::kToggleWindowItem));
  EXPECT_TRUE(::GetMenuState(menu, 1, MF_BYPOSITION) & MF_SEPARATOR);
  EXPECT_EQ(MenuText(menu, 2), "\xCD\xCB\xB3\xF6\xC9\xFD\xBC\xB6");  // 退出升级
  EXPECT_EQ(::GetMenuItemID(menu, 2), static_cast<UINT>(control_id::kExitItem));

  ::SetCursorPos(200, 150);
  for (const bool shown : {true, false}) {
    SCOPED_TRACE(shown);
    if (shown) mainWindow_->Tray().ShowMainWindow();
    if (!shown) mainWindow_->Tray().HideMainWindow();
    // The position is read back instead of taken as 200, 150, since the system may confine the
    // cursor to somewhere else.
    POINT cursor;
    ::GetCursorPos(&cursor);
    SeenMenu seen;
    seenMenu = &seen;
    ::SetTimer(nullptr, 0, 300, &InspectMenu);
    // The menu's loop runs inside this call, which returns only when InspectMenu has ended the
    // menu. The timer must therefore be set beforehand; the menu's loop dispatches it.
    Notify(0x204);
    // seen dies with this pass of the loop, so the global must not keep pointing at it.
    seenMenu = nullptr;
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.menu, menu);
    EXPECT_EQ(seen.topLeft.x, cursor.x);
    EXPECT_EQ(seen.topLeft.y, cursor.y);
    EXPECT_EQ(mainWindow_->Visible(), shown) << "opening the menu changes nothing else";
  }
}

TEST_F(WatchedWindowTest, ExitItemEndsTheApplicationAlsoDuringARun) {
  mainWindow_->Show();
  runInProgress_ = true;
  ::SendMessageW(mainWindow_->Handle(), WM_COMMAND, control_id::kExitItem, 0);
  EXPECT_TRUE(application_.TerminateRequested());
  // The request to terminate is visible at once, but the quit message has to be fetched from the
  // queue, hence the pumping.
  EXPECT_TRUE(PumpUntil([this] { return application_.QuitReceived(); }, 2000));
}

}  // namespace
}  // namespace updater::win
