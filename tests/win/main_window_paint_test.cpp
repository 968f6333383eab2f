// The main window's painting, read back from the pixels it draws.
#include "main_window_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

#include "device_context.h"
#include "ui_fixture.h"

namespace updater::win {
namespace {

using MainWindowPaintTest = UiTest;

// A button drawn into a bitmap through its own painting: the glyph (green) stands left of the caption (dark),
// and the pair sits in the middle of the button.
TEST_F(MainWindowPaintTest, ButtonsShowTheGlyphLeftOfTheCaptionThePairCentred) {
  for (const int id : {control_id::kStartButton, control_id::kCancelButton}) {
    SCOPED_TRACE(id);
    const HWND button = mainWindow_->Control(id);
    RECT client;
    ::GetClientRect(button, &client);
    BITMAPINFO info{};
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), client.right, -client.bottom, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    BitmapHandle bitmap(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    MemoryDcHandle dc(::CreateCompatibleDC(nullptr));
    const Selection selected(dc.Get(), bitmap.Get());
    ::SendMessageW(button, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc.Get()), PRF_CLIENT);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    int greenLeft = client.right, greenRight = -1, darkLeft = client.right, darkRight = -1;
    for (int y = 0; y < client.bottom; ++y) {
      for (int x = 0; x < client.right; ++x) {
        const std::uint32_t pixel = pixels[y * client.right + x];
        const int r = static_cast<int>((pixel >> 16) & 0xFF), g = static_cast<int>((pixel >> 8) & 0xFF),
                  b = static_cast<int>(pixel & 0xFF);
        // Away from the frame: what is inside is glyph and caption.
        if (x < 3 || y < 3 || x >= client.right - 3 || y >= client.bottom - 3) continue;
        if (g > r + 50 && g > b + 40) {
          greenLeft = std::min(greenLeft, x);
          greenRight = std::max(greenRight, x);
        } else if (r < 90 && g < 90 && b < 90) {
          darkLeft = std::min(darkLeft, x);
          darkRight = std::max(darkRight, x);
        }
      }
    }
    ASSERT_GE(greenRight, 0) << "no glyph";
    ASSERT_GE(darkRight, 0) << "no caption";
    EXPECT_LE(greenRight - greenLeft + 1, 32);
    EXPECT_GE(greenRight - greenLeft + 1, 28);
    EXPECT_LT(greenRight, darkLeft) << "the glyph is left of the caption";
    const int leftMargin = greenLeft;
    const int rightMargin = client.right - 1 - darkRight;
    EXPECT_NEAR(leftMargin, rightMargin, 3) << "glyph from " << greenLeft << ", caption to " << darkRight;
  }
}

}  // namespace
}  // namespace updater::win
