// The main window's layout at 96 dpi: classes, owner, frame, every control's place, text and tab stop, and
// the tab order.
#include "main_window_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_context.h"
#include "ui_fixture.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// Returns an empty string if the lookup fails, because the buffer starts zeroed; 63 characters are
// the most it can hold.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// Converts the control's screen rectangle to its parent's client coordinates, so it can be
// compared with the design table wherever the window stands. The RECT is passed as two points, its
// top left and bottom right corners.
RECT ClientRectOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

using MainWindowLayoutTest = UiTest;

// Checks the window before it is ever shown: creation alone must give it its frame, its controls
// and their order.
TEST_F(MainWindowLayoutTest, WindowHasTheDesignLayoutAndTexts) {
  const ScreenDc screen;
  const int dpi = ::GetDeviceCaps(screen.Get(), LOGPIXELSY);
  // Skipping leaves the test body here, so the sizes below are compared at 96 dpi and at no other
  // scale.
  if (dpi != 96) GTEST_SKIP() << "the design sizes hold at 96 dpi; this display has " << dpi;

  const HWND window = mainWindow_->Handle();
  EXPECT_EQ(ClassOf(window), L"TFormMain");
  EXPECT_EQ(::GetWindow(window, GW_OWNER), application_.Handle());
  EXPECT_EQ(ClassOf(application_.Handle()), L"TApplication");
  // Compared as GBK bytes, like the control texts in the table below.
  EXPECT_EQ(mainWindow_->Caption(), "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2");  // 升级程序
  EXPECT_FALSE(mainWindow_->Visible());

  RECT client;
  ::GetClientRect(window, &client);
  // The client area's origin is 0,0, so these two values are its width and height.
  EXPECT_EQ(client.right, 433);
  EXPECT_EQ(client.bottom, 230);
  const LONG_PTR style = ::GetWindowLongPtrW(window, GWL_STYLE);
  EXPECT_TRUE(style & WS_SYSMENU);
  EXPECT_TRUE(style & WS_MINIMIZEBOX);
  EXPECT_FALSE(style & WS_MAXIMIZEBOX);
  EXPECT_FALSE(style & WS_THICKFRAME);

  struct Expected {
    int id;
    const wchar_t* className;
    // Place in the window's client area and size, in pixels.
    int left, top, width, height;
    std::string text;
    bool tabStop;
  };
  const Expected controls[] = {
      {control_id::kBanner, L"Static", 0, 0, 115, 230, "", false},
      // "     从旧版本( %S )本升级到新版本( %S )"
      {control_id::kVersionPanel, L"Static", 119, 11, 300, 33,
       "     \xB4\xD3\xBE\xC9\xB0\xE6\xB1\xBE( %S )\xB1\xBE\xC9\xFD\xBC\xB6\xB5\xBD\xD0\xC2\xB0\xE6\xB1\xBE( "
       "%S )",
       false},
      {control_id::kStatusLabel, L"Static", 120, 68, 297, 13, "\xD7\xBC\xB1\xB8\xC9\xFD\xBC\xB6...", false},
      {control_id::kCurrentFileBarLabel, L"Static", 120, 108, 51, 13, "\xB5\xB1\xC7\xB0\xBD\xF8\xB6\xC8",
       false},
      {control_id::kCurrentFileBar, L"msctls_progress32", 177, 102, 242, 17, "", false},
      {control_id::kWholeBarLabel, L"Static", 120, 150, 50, 13, "\xD5\xFB\xCC\xE5\xBD\xF8\xB6\xC8", false},
      {control_id::kWholeBar, L"msctls_progress32", 179, 142, 240, 18, "", false},
      {control_id::kStartButton, L"Button", 165, 167, 117, 41, "\xBF\xAA\xCA\xBC\xC9\xFD\xBC\xB6", true},
      {control_id::kCancelButton, L"Button", 311, 166, 111, 41, "\xCD\xCB\xB3\xF6\xC9\xFD\xBC\xB6", true},
  };
  // Each control is found by its id, so the order of the table does not matter here; the trace
  // names the id in a failure.
  for (const Expected& expected : controls) {
    SCOPED_TRACE(expected.id);
    const HWND control = ::GetDlgItem(window, expected.id);
    // Ends the test when a control is missing, since everything below reads from its handle.
    ASSERT_NE(control, nullptr);
    // The window's own lookup must agree with the system's.
    EXPECT_EQ(control, mainWindow_->Control(expected.id));
    // Case is ignored because Windows treats class names that way.
    EXPECT_EQ(_wcsicmp(ClassOf(control).c_str(), expected.className), 0) << ClassOf(control).c_str();
    const RECT rect = ClientRectOf(control);
    EXPECT_EQ(rect.left, expected.left);
    EXPECT_EQ(rect.top, expected.top);
    EXPECT_EQ(rect.right - rect.left, expected.width);
    EXPECT_EQ(rect.bottom - rect.top, expected.height);
    EXPECT_EQ(WindowTextGbk(control), expected.text);
    EXPECT_EQ((::GetWindowLongPtrW(control, GWL_STYLE) & WS_TABSTOP) != 0, expected.tabStop);
  }
  for (const ProgressBar& bar : {mainWindow_->CurrentFileBar(), mainWindow_->WholeBar()}) {
    EXPECT_EQ(bar.Min(), 0);
    EXPECT_EQ(bar.Max(), 100);
    EXPECT_EQ(bar.Position(), 0);
  }

  // Tab order: start button, current file's bar, version panel, whole bar, cancel button; only the buttons
  // take the focus.
  std::vector<int> windowed;
  // Walks the siblings from the top of the Z order down, which is the order in which the dialog
  // functions tab. This also fixes the place of the bars and the panel, which the tab key itself
  // skips.
  for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    const int id = ::GetDlgCtrlID(child);
    // Labels and banner are passed over, so they may stand anywhere between these five.
    if (id == control_id::kStartButton || id == control_id::kCurrentFileBar ||
        id == control_id::kVersionPanel || id == control_id::kWholeBar || id == control_id::kCancelButton)
      windowed.push_back(id);
  }
  EXPECT_EQ(windowed,
            (std::vector<int>{control_id::kStartButton, control_id::kCurrentFileBar,
                              control_id::kVersionPanel, control_id::kWholeBar, control_id::kCancelButton}));
  // With no starting control the search returns the first tab stop. From there one step must reach
  // the cancel button and the next must wrap to the start button, so no third control can be a
  // stop.
  const HWND first = ::GetNextDlgTabItem(window, nullptr, FALSE);
  EXPECT_EQ(first, mainWindow_->Control(control_id::kStartButton));
  EXPECT_EQ(::GetNextDlgTabItem(window, first, FALSE), mainWindow_->Control(control_id::kCancelButton));
  EXPECT_EQ(::GetNextDlgTabItem(window, mainWindow_->Control(control_id::kCancelButton), FALSE), first);
}

}  // namespace
}  // namespace updater::win
