/*
 * Paints the owner-drawn controls from WM_DRAWITEM data, chosen by control identifier, with sizes
 * scaled once at construction. A subclass procedure on the buttons writes the hovered button into
 * hotButton_ and invalidates it without painting anything itself. The repaint that follows
 * compares hotButton_ with the item to pick the look, so painting only reads what mouse messages
 * have written.
 */
#include "main_window_paint.h"

#include <commctrl.h>

#include <string>

#include "control_ids.h"
#include "device_context.h"
#include "glyph_button.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// Between a button's glyph and its caption, at 96 dpi.
constexpr int kGlyphSpacing = 4;

}  // namespace

MainWindowPainter::MainWindowPainter(HINSTANCE instance, const DpiScale& scale, HFONT panelFont)
    : banner_(LoadBanner(instance, scale(kBannerWidth), scale(kBannerHeight))),
      glyph_(instance, scale(kGlyphSize)),
      panelFont_(panelFont),
      glyphSpacing_(scale(kGlyphSpacing)) {}

// The painter's address travels as the subclass's reference data. The procedure and the id 1
// together name the subclass, so the removal at WM_NCDESTROY must use the same pair.
void MainWindowPainter::FollowMouse(HWND button) {
  ::SetWindowSubclass(button, &MainWindowPainter::ButtonProcedure, 1, reinterpret_cast<DWORD_PTR>(this));
}

bool MainWindowPainter::DrawItem(const DRAWITEMSTRUCT& item) const {
  switch (static_cast<int>(item.CtlID)) {
    case control_id::kVersionPanel:
      DrawVersionPanel(item);
      return true;
    case control_id::kBanner:
      DrawBanner(item);
      return true;
    case control_id::kStartButton:
    case control_id::kCancelButton:
      DrawGlyphButton(item, glyph_, glyphSpacing_, item.hwndItem == hotButton_);
      return true;
    default:
      return false;
  }
}

void MainWindowPainter::DrawBanner(const DRAWITEMSTRUCT& item) const {
  const RECT& area = item.rcItem;
  // A null banner_ and a failed CreateCompatibleDC both leave source empty, so one test sends
  // either case to the plain fill.
  MemoryDcHandle source(banner_ ? ::CreateCompatibleDC(item.hDC) : nullptr);
  if (!source) {
    ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  // Declared after source and so destroyed before it, while the memory DC still exists.
  const Selection picture(source.Get(), banner_.Get());
  ::BitBlt(item.hDC, area.left, area.top, area.right - area.left, area.bottom - area.top, source.Get(), 0, 0,
           SRCCOPY);
}

// BF_ADJUST shrinks area by each edge drawn, which puts the second bevel inside the first and
// centres the text in the rest: at 96 dpi, 300 by 33 becomes 298 by 31, then 296 by 29.
void MainWindowPainter::DrawVersionPanel(const DRAWITEMSTRUCT& item) const {
  // A panel: raised outer bevel, lowered inner bevel, its caption centred in its own font.
  RECT area = item.rcItem;
  ::FillRect(item.hDC, &area, ::GetSysColorBrush(COLOR_BTNFACE));
  ::DrawEdge(item.hDC, &area, BDR_RAISEDOUTER, BF_RECT | BF_ADJUST);
  ::DrawEdge(item.hDC, &area, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
  const std::wstring text = GbkToWide(WindowTextGbk(item.hwndItem));
  const Selection font(item.hDC, panelFont_);
  ::SetBkMode(item.hDC, TRANSPARENT);
  ::SetTextColor(item.hDC, ::GetSysColor(COLOR_BTNTEXT));
  ::DrawTextW(item.hDC, text.c_str(), static_cast<int>(text.size()), &area,
              DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_EXPANDTABS);
}

LRESULT CALLBACK MainWindowPainter::ButtonProcedure(HWND button, UINT message, WPARAM wParam, LPARAM lParam,
                                                    UINT_PTR, DWORD_PTR self) {
  // The hot look of a themed button follows the mouse, which owner-drawn buttons do not track themselves.
  auto* painter = reinterpret_cast<MainWindowPainter*>(self);
  switch (message) {
    case WM_MOUSEMOVE:
      // Only the first move over a button does any work. TME_LEAVE is spent once its WM_MOUSELEAVE
      // is sent, so each new entry asks for it again.
      if (painter->hotButton_ != button) {
        painter->hotButton_ = button;
        TRACKMOUSEEVENT track{sizeof(track), TME_LEAVE, button, 0};
        ::TrackMouseEvent(&track);
        ::InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_MOUSELEAVE:
      // A move over the other button may have made that one hot already; its mark must then stay.
      if (painter->hotButton_ == button) {
        painter->hotButton_ = nullptr;
        ::InvalidateRect(button, nullptr, FALSE);
      }
      break;
    case WM_NCDESTROY:
      // The handle is forgotten because the system may give the same value to a later window.
      if (painter->hotButton_ == button) painter->hotButton_ = nullptr;
      ::RemoveWindowSubclass(button, &MainWindowPainter::ButtonProcedure, 1);
      break;
    default:
      break;
  }
  return ::DefSubclassProc(button, message, wParam, lParam);
}

}  // namespace updater::win
