#include "artwork.h"

#include <ocidl.h>
#include <olectl.h>

#include <cstring>

#include "com.h"
#include "device_context.h"

namespace updater::win {
namespace {

struct GlobalTraits {
  using Handle = HGLOBAL;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::GlobalFree(handle); }
};

// The picture object over the resource's bytes; empty when it cannot be made.
ComPointer<IPicture> LoadPicture(HINSTANCE instance, const wchar_t* name) {
  const HRSRC resource = ::FindResourceW(instance, name, MAKEINTRESOURCEW(10));  // RT_RCDATA
  if (!resource) return {};
  const DWORD size = ::SizeofResource(instance, resource);
  const HGLOBAL loaded = ::LoadResource(instance, resource);
  const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
  if (!bytes || size == 0) return {};

  // The stream takes a movable copy of its own.
  UniqueHandle<GlobalTraits> copy(::GlobalAlloc(GMEM_MOVEABLE, size));
  if (!copy) return {};
  void* target = ::GlobalLock(copy.Get());
  if (!target) return {};
  std::memcpy(target, bytes, size);
  ::GlobalUnlock(copy.Get());

  IStream* rawStream = nullptr;
  if (FAILED(::CreateStreamOnHGlobal(copy.Get(), TRUE, &rawStream))) return {};
  copy.Release();  // the stream frees it
  const ComPointer<IStream> stream(rawStream);

  IPicture* rawPicture = nullptr;
  if (FAILED(::OleLoadPicture(stream.get(), static_cast<LONG>(size), FALSE, __uuidof(IPicture),
                              reinterpret_cast<void**>(&rawPicture))) ||
      !rawPicture)
    return {};
  return ComPointer<IPicture>(rawPicture);
}

}  // namespace

BitmapHandle LoadBanner(HINSTANCE instance, int width, int height) {
  // The system's decoder behind the picture object may be a COM component.
  ComScope com;
  const ComPointer<IPicture> picture = LoadPicture(instance, kBannerResource);
  if (!picture) return {};
  OLE_XSIZE_HIMETRIC pictureWidth = 0;
  OLE_YSIZE_HIMETRIC pictureHeight = 0;
  if (FAILED(picture->get_Width(&pictureWidth)) || FAILED(picture->get_Height(&pictureHeight))) return {};

  const ScreenDc screen;
  MemoryDcHandle dc(::CreateCompatibleDC(screen.Get()));
  BitmapHandle bitmap(::CreateCompatibleBitmap(screen.Get(), width, height));
  if (!dc || !bitmap) return {};
  {
    const Selection selection(dc.Get(), bitmap.Get());
    // Only at other sizes than the picture's own (above 96 dpi) does the mode matter: smooth, not blocky.
    ::SetStretchBltMode(dc.Get(), HALFTONE);
    ::SetBrushOrgEx(dc.Get(), 0, 0, nullptr);
    // The picture's units run upwards: start at its bottom edge and go up.
    if (FAILED(picture->Render(dc.Get(), 0, 0, width, height, 0, pictureHeight, pictureWidth, -pictureHeight,
                               nullptr)))
      return {};
  }
  return bitmap;
}

Glyph::Glyph(HINSTANCE instance, int size) : size_(size) {
  // Stretched by the loader when the screen is not at 96 dpi; nearest pixels keep the mask colour exact.
  BitmapHandle bitmap(
      static_cast<HBITMAP>(::LoadImageW(instance, kGlyphResource, IMAGE_BITMAP, size, size, 0)));
  if (!bitmap) return;
  COLORREF transparent = RGB(255, 255, 255);
  {
    MemoryDcHandle dc(::CreateCompatibleDC(nullptr));
    if (dc) {
      const Selection selection(dc.Get(), bitmap.Get());
      const COLORREF corner = ::GetPixel(dc.Get(), 0, size - 1);
      if (corner != CLR_INVALID) transparent = corner;
    }
  }
  images_.Reset(::ImageList_Create(size, size, ILC_COLOR24 | ILC_MASK, 1, 0));
  if (!images_ || ::ImageList_AddMasked(images_.Get(), bitmap.Get(), transparent) < 0) {
    images_.Reset();
    return;
  }
  icon_.Reset(::ImageList_GetIcon(images_.Get(), 0, ILD_TRANSPARENT));
}

void Glyph::Draw(HDC dc, int left, int top, bool enabled) const {
  if (!Valid()) return;
  if (enabled || !icon_) {
    ::ImageList_Draw(images_.Get(), 0, dc, left, top, ILD_TRANSPARENT);
    return;
  }
  // The system's embossed look of a disabled picture.
  ::DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon_.Get()), 0, left, top, size_, size_,
               DST_ICON | DSS_DISABLED);
}

}  // namespace updater::win
