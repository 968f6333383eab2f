#include "artwork.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>

#include "device_context.h"

namespace updater::win {
namespace {

// A 32-bit top-down bitmap whose pixels can be read directly, selected into its own memory DC.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), dc_(::CreateCompatibleDC(nullptr)) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    bitmap_.Reset(::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0));
    bits_ = static_cast<const std::uint32_t*>(bits);
    old_ = ::SelectObject(dc_.Get(), bitmap_.Get());
  }
  ~Canvas() { ::SelectObject(dc_.Get(), old_); }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;

  HDC Dc() const { return dc_.Get(); }
  void Fill(COLORREF colour) {
    ::GdiFlush();
    const HBRUSH brush = ::CreateSolidBrush(colour);
    RECT all{0, 0, width_, 1 << 14};
    ::FillRect(dc_.Get(), &all, brush);
    ::DeleteObject(brush);
  }
  COLORREF At(int x, int y) const {
    ::GdiFlush();
    const std::uint32_t pixel = bits_[y * width_ + x];  // 0x00RRGGBB
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  }

 private:
  int width_;
  MemoryDcHandle dc_;
  BitmapHandle bitmap_;
  const std::uint32_t* bits_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

bool IsGreen(COLORREF colour) {
  return GetGValue(colour) > GetRValue(colour) + 50 && GetGValue(colour) > GetBValue(colour) + 40;
}
bool IsWhite(COLORREF colour) {
  return GetRValue(colour) > 235 && GetGValue(colour) > 235 && GetBValue(colour) > 235;
}
bool IsNear(COLORREF colour, COLORREF expected) {
  return std::abs(GetRValue(colour) - GetRValue(expected)) <= 8 &&
         std::abs(GetGValue(colour) - GetGValue(expected)) <= 8 &&
         std::abs(GetBValue(colour) - GetBValue(expected)) <= 8;
}

COLORREF PixelOf(HBITMAP bitmap, int width, int height, int x, int y) {
  Canvas canvas(width, height);
  MemoryDcHandle source(::CreateCompatibleDC(nullptr));
  {
    const Selection selected(source.Get(), bitmap);
    ::BitBlt(canvas.Dc(), 0, 0, width, height, source.Get(), 0, 0, SRCCOPY);
  }
  return canvas.At(x, y);
}

// The banner is a green ground with the white logo mark (centred, 64 pixels wide, 18 from the top) above
// white lettering; at another size everything keeps its place relative to the whole.
TEST(ArtworkTest, BannerIsDecodedAndDrawnAtTheRequestedSize) {
  const HINSTANCE instance = ::GetModuleHandleW(nullptr);
  for (const int scale : {1, 2}) {
    SCOPED_TRACE(scale);
    const int width = 115 * scale;
    const int height = 230 * scale;
    const BitmapHandle banner = LoadBanner(instance, width, height);
    ASSERT_TRUE(banner.Valid());
    BITMAP info{};
    ::GetObjectW(banner.Get(), sizeof(info), &info);
    EXPECT_EQ(info.bmWidth, width);
    EXPECT_EQ(info.bmHeight, height);
    EXPECT_TRUE(IsGreen(PixelOf(banner.Get(), width, height, 4 * scale, 4 * scale)));    // the ground
    EXPECT_TRUE(IsGreen(PixelOf(banner.Get(), width, height, 4 * scale, 180 * scale)));  // low on the ground
    EXPECT_TRUE(IsWhite(PixelOf(banner.Get(), width, height, 57 * scale, 24 * scale)));  // the disc
    EXPECT_TRUE(IsGreen(PixelOf(banner.Get(), width, height, 57 * scale, 52 * scale)));  // the arrow in it
  }
}

TEST(ArtworkTest, MissingBannerGivesNoBitmap) {
  // A module without the resource: the system's own.
  EXPECT_FALSE(LoadBanner(::GetModuleHandleW(L"kernel32.dll"), 115, 230).Valid());
}

// The glyph: a green disc on white whose sign is white too; white, the bottom-left pixel's colour, lets the
// ground show through, inside the sign as around the disc.
TEST(ArtworkTest, GlyphDrawsItsWhiteTransparent) {
  const Glyph glyph(::GetModuleHandleW(nullptr), kGlyphSize);
  ASSERT_TRUE(glyph.Valid());
  EXPECT_EQ(glyph.Size(), 32);
  const COLORREF ground = RGB(255, 0, 255);
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    Canvas canvas(40, 40);
    canvas.Fill(ground);
    glyph.Draw(canvas.Dc(), 4, 4, enabled);
    for (const POINT corner : {POINT{4, 4}, POINT{35, 4}, POINT{4, 35}, POINT{35, 35}})
      EXPECT_EQ(canvas.At(corner.x, corner.y), ground) << corner.x << "," << corner.y;
    EXPECT_EQ(canvas.At(4 + 16, 4 + 13), ground);  // inside the arrow
    const COLORREF disc = canvas.At(4 + 16, 4 + 3);
    EXPECT_NE(disc, ground);
    // A disabled glyph is drawn without its colours.
    EXPECT_EQ(IsGreen(disc), enabled);
  }
}

TEST(ArtworkTest, GlyphIsScaledForOtherSizes) {
  const Glyph glyph(::GetModuleHandleW(nullptr), 48);
  ASSERT_TRUE(glyph.Valid());
  Canvas canvas(48, 48);
  canvas.Fill(RGB(255, 0, 255));
  glyph.Draw(canvas.Dc(), 0, 0, true);
  EXPECT_TRUE(IsNear(canvas.At(0, 47), RGB(255, 0, 255)));
  EXPECT_TRUE(IsGreen(canvas.At(24, 5)));
  EXPECT_TRUE(IsNear(canvas.At(24, 20), RGB(255, 0, 255)));  // inside the arrow
}

}  // namespace
}  // namespace updater::win
