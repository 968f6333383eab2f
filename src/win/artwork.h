// The pictures of the resources as the window draws them: the banner (a JPEG decoded by the system's own
// picture support) and the button glyph with its transparent colour.
#pragma once

#include "unique_handle.h"
#include "win32.h"
// The common controls header needs the Windows types first.
#include <commctrl.h>

namespace updater::win {

inline constexpr wchar_t kBannerResource[] = L"BANNER";  // RCDATA: the JPEG
inline constexpr wchar_t kGlyphResource[] = L"GLYPH";    // BITMAP: 32 x 32, 24 bits
inline constexpr int kGlyphSize = 32;

// The banner stretched to width x height on a bitmap of the screen's format; empty when the resource is
// missing or cannot be decoded.
BitmapHandle LoadBanner(HINSTANCE instance, int width, int height);

struct ImageListTraits {
  using Handle = HIMAGELIST;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::ImageList_Destroy(handle); }
};
using ImageListHandle = UniqueHandle<ImageListTraits>;

// The glyph at size x size, the colour of its bottom-left pixel masked out, and the same as an icon for the
// disabled look. Empty when the resource is missing.
class Glyph {
 public:
  Glyph() = default;
  Glyph(HINSTANCE instance, int size);

  bool Valid() const noexcept { return images_.Valid(); }
  int Size() const noexcept { return size_; }
  void Draw(HDC dc, int left, int top, bool enabled) const;

 private:
  int size_ = 0;
  ImageListHandle images_;
  IconHandle icon_;
};

}  // namespace updater::win
