// The main window's layout: its frame, its controls' places and texts at 96 dpi in tab order, the scaling of
// those to the screen's dpi, and the fonts at that scale.
#pragma once

#include <array>
#include <cstddef>

#include "control_ids.h"
#include "unique_handle.h"
#include "win32.h"

namespace updater::win {

inline constexpr int kClientWidth = 433;
inline constexpr int kClientHeight = 230;
inline constexpr int kBannerWidth = 115;
inline constexpr int kBannerHeight = kClientHeight;
inline constexpr DWORD kMainWindowStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
inline constexpr DWORD kMainWindowExStyle = 0;

// Sizes of the 96-dpi design in the screen's pixels.
class DpiScale {
 public:
  explicit DpiScale(int dpi) noexcept : dpi_(dpi) {}
  // The screen's vertical dpi; 96 when the system cannot tell.
  static DpiScale OfScreen();
  int operator()(int designPixels) const noexcept { return ::MulDiv(designPixels, dpi_, 96); }

 private:
  int dpi_;
};

struct MainWindowFonts {
  FontHandle text;   // every control's but the version panel's
  FontHandle panel;  // the version panel's
};
MainWindowFonts CreateMainWindowFonts(const DpiScale& scale);

// The outer size of the main window whose client area is the design's at this scale.
SIZE MainWindowFrameSize(const DpiScale& scale);

// The controls, indexed by their identifier's place from kStartButton on.
inline constexpr std::size_t kControlCount = control_id::kStatusLabel - control_id::kStartButton + 1;
using ControlHandles = std::array<HWND, kControlCount>;
// The index of a control's handle; throws Failure for an identifier that is not a control's.
std::size_t ControlIndex(int id);
// Creates every control as a visible child of parent, in tab order, in font; the progress bars run from 0 to
// 100 and stand at 0. Throws when one cannot be made (those made go with parent).
ControlHandles CreateControls(HWND parent, HINSTANCE instance, const DpiScale& scale, HFONT font);

}  // namespace updater::win
