// The main window's own handlers: its buttons, close box and closing timer, minimising, the banner click, and
// what closing and destroying it do to the tray icon and the file lists.
#include "main_window.h"

#include <gtest/gtest.h>
#include <shellapi.h>

#include <vector>

#include "ui_fixture.h"

namespace updater::win {
namespace {

using MainWindowTest = UiTest;

// The same cancel button is pressed during a run and after it, so runInProgress_ alone makes the
// difference between being ignored and closing.
TEST_F(MainWindowTest, ButtonsAndCloseBoxActThroughTheirHandlers) {
  int startClicks = 0;
  int closes = 0;
  mainWindow_->SetStartClickHandler([&] { ++startClicks; });
  mainWindow_->SetCloseHandler([&] { ++closes; });
  mainWindow_->Show();
  const HWND startButton = mainWindow_->Control(control_id::kStartButton);
  const HWND cancelButton = mainWindow_->Control(control_id::kCancelButton);

  ::SendMessageW(startButton, BM_CLICK, 0, 0);
  EXPECT_EQ(startClicks, 1);

  // During a run the cancel button does nothing.
  runInProgress_ = true;
  ::SendMessageW(cancelButton, BM_CLICK, 0, 0);
  EXPECT_EQ(closes, 0);
  EXPECT_FALSE(application_.TerminateRequested());

  runInProgress_ = false;
  ::SendMessageW(cancelButton, BM_CLICK, 0, 0);
  EXPECT_EQ(closes, 1);
  EXPECT_TRUE(application_.TerminateRequested());
  // Termination is requested within the click, but the quit message has to be pumped before it
  // counts as received.
  EXPECT_TRUE(PumpUntil([this] { return application_.QuitReceived(); }, 2000));

  // The close box closes the same way; the window itself stays until the program takes it down.
  ::SendMessageW(mainWindow_->Handle(), WM_CLOSE, 0, 0);
  // A second close is not swallowed: the handler ran once for the button and once more for the
  // close box.
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(::IsWindow(mainWindow_->Handle()));
}

TEST_F(MainWindowTest, CloseTimerEndsTheApplicationAfterItsInterval) {
  mainWindow_->SetCloseTimerEnabled(true);
  mainWindow_->SetCloseTimerEnabled(false);
  // This case must precede the real expiry, because a termination once requested would end the
  // wait at once.
  EXPECT_FALSE(PumpUntil([this] { return application_.TerminateRequested(); }, 1200))
      << "a timer switched off still fired";

  // Read before the timer starts, so the elapsed time covers at least the whole interval; the
  // upper bound leaves room for late timer messages.
  const ULONGLONG start = ::GetTickCount64();
  mainWindow_->SetCloseTimerEnabled(true);
  ASSERT_TRUE(PumpUntil([this] { return application_.TerminateRequested(); }, 3000));
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  EXPECT_GE(elapsed, 700u);
  EXPECT_LT(elapsed, 2000u);
}

TEST_F(WatchedWindowTest, CloseAndDestroyRemoveTheIconAndDestroyFreesTheLists) {
  mainWindow_->Show();
  ::SendMessageW(mainWindow_->Handle(), WM_CLOSE, 0, 0);
  ASSERT_EQ(requests_, std::vector<DWORD>{NIM_DELETE});
  EXPECT_EQ(records_[0].hWnd, mainWindow_->Handle());
  EXPECT_EQ(records_[0].uID, kTrayIconId);
  EXPECT_TRUE(application_.TerminateRequested());
  // Closing removes the icon but keeps the lists; they go with the window's destruction.
  EXPECT_TRUE(state_.List.has_value());

  failRequests_ = true;  // the lists go even when the removal fails
  mainWindow_.reset();
  // One removal from closing and another from destruction: the window does not rely on the first
  // having worked.
  EXPECT_EQ(requests_, (std::vector<DWORD>{NIM_DELETE, NIM_DELETE}));
  EXPECT_FALSE(state_.List.has_value());
  EXPECT_EQ(application_.MainWindow(), nullptr);
}

// A run in progress still needs the lists, so destruction removes the icon and leaves them in
// place.
TEST_F(WatchedWindowTest, DestroyDuringARunLeavesTheListsToTheRun) {
  runInProgress_ = true;
  mainWindow_.reset();
  EXPECT_EQ(requests_, std::vector<DWORD>{NIM_DELETE});
  EXPECT_TRUE(state_.List.has_value());
}

// Only the window itself hides; the application window, and with it the taskbar entry, stays
// visible.
TEST_F(WatchedWindowTest, MinimisingHidesTheWindowAndKeepsTheTaskbarEntry) {
  mainWindow_->Show();
  ::SendMessageW(mainWindow_->Handle(), WM_SYSCOMMAND, SC_MINIMIZE, 0);
  EXPECT_FALSE(mainWindow_->Visible());
  EXPECT_TRUE(application_.Minimized());
  EXPECT_TRUE(ApplicationVisible());

  // Showing through the tray part also undoes the minimised state, and neither step sends a tray
  // request.
  mainWindow_->Tray().ShowMainWindow();
  EXPECT_TRUE(mainWindow_->Visible());
  EXPECT_FALSE(application_.Minimized());
  EXPECT_TRUE(requests_.empty());
}

// Both messages carry the same point inside the banner, so together they form a single click.
TEST_F(WatchedWindowTest, BannerClickRunsTheBannerHandler) {
  int clicks = 0;
  mainWindow_->SetBannerClickHandler([&] { ++clicks; });
  const HWND banner = mainWindow_->Control(control_id::kBanner);
  ::SendMessageW(banner, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(50, 50));
  ::SendMessageW(banner, WM_LBUTTONUP, 0, MAKELPARAM(50, 50));
  EXPECT_EQ(clicks, 1);
}

}  // namespace
}  // namespace updater::win
