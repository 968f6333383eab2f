// The painting of the main window's owner-drawn controls: the banner, the version panel with its two bevels,
// and the glyph buttons with the hot look that follows the mouse.
#pragma once

#include "artwork.h"
#include "main_window_layout.h"
#include "unique_handle.h"
#include "win32.h"

namespace updater::win {

class MainWindowPainter {
 public:
  // The pictures at this scale; panelFont is the caller's and must outlive the painter.
  MainWindowPainter(HINSTANCE instance, const DpiScale& scale, HFONT panelFont);
  MainWindowPainter(const MainWindowPainter&) = delete;
  MainWindowPainter& operator=(const MainWindowPainter&) = delete;

  // Gives the button the hot look while the mouse is over it. The painter must outlive the button.
  void FollowMouse(HWND button);
  // Paints the control of a WM_DRAWITEM; false for a control that is not the painter's.
  bool DrawItem(const DRAWITEMSTRUCT& item) const;

 private:
  static LRESULT CALLBACK ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR self);
  void DrawBanner(const DRAWITEMSTRUCT& item) const;
  void DrawVersionPanel(const DRAWITEMSTRUCT& item) const;

  BitmapHandle banner_;
  Glyph glyph_;
  HFONT panelFont_;
  int glyphSpacing_;
  HWND hotButton_ = nullptr;
};

}  // namespace updater::win
