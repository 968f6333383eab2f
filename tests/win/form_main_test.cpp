#include "form_main.h"

#include <gtest/gtest.h>

#include <string>

#include "text.h"
#include "ui_fixture.h"

namespace updater::win {
namespace {

std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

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
  if (dpi != 96) GTEST_SKIP() << "the design sizes hold at 96 dpi; this display has " << dpi;

  const HWND form = form_->Handle();
  EXPECT_EQ(ClassOf(form), L"TFormMain");
  EXPECT_EQ(::GetWindow(form, GW_OWNER), application_.Handle());
  EXPECT_EQ(ClassOf(application_.Handle()), L"TApplication");
  EXPECT_EQ(form_->Caption(), "\xC9\xFD\xBC\xB6\xB3\xCC\xD0\xF2");  // 升级程序
  EXPECT_FALSE(form_->Visible());

  RECT client;
  ::GetClientRect(form, &client);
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
    ASSERT_NE(control, nullptr);
    EXPECT_EQ(control, form_->Control(expected.id));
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
}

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
  EXPECT_TRUE(PumpUntil([this] { return application_.QuitReceived(); }, 2000));

  // The close box closes the same way; the window itself stays until the program takes it down.
  ::SendMessageW(form_->Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(closes, 2);
  EXPECT_TRUE(::IsWindow(form_->Handle()));
}

TEST_F(FormMainTest, CloseTimerEndsTheApplicationAfterItsInterval) {
  form_->SetCloseTimerEnabled(true);
  form_->SetCloseTimerEnabled(false);
  EXPECT_FALSE(PumpUntil([this] { return application_.TerminateRequested(); }, 1200))
      << "a timer switched off still fired";

  const ULONGLONG start = ::GetTickCount64();
  form_->SetCloseTimerEnabled(true);
  ASSERT_TRUE(PumpUntil([this] { return application_.TerminateRequested(); }, 3000));
  const ULONGLONG elapsed = ::GetTickCount64() - start;
  EXPECT_GE(elapsed, 700u);
  EXPECT_LT(elapsed, 2000u);
}

}  // namespace
}  // namespace updater::win
