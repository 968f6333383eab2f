/*
 * Paints a push button from the system's draw request, and keeps nothing between calls. The face
 * comes first, because it settles whether a theme is in use and which rectangle the focus frame
 * may take. The glyph and caption are then measured as one group and centred on the whole button,
 * and the focus frame goes on last, over everything else.
 */
#include "glyph_button.h"

#include <uxtheme.h>
#include <vssym32.h>

#include <string>

#include "device_context.h"

namespace updater::win {
namespace {

struct ThemeTraits {
  using Handle = HTHEME;
  static Handle Invalid() noexcept { return nullptr; }
  static void Close(Handle handle) noexcept { ::CloseThemeData(handle); }
};

// The extra character holds the terminating null. The second resize cuts the string to the count
// really copied, so a caption of 6 characters uses a buffer of 7 and ends at 6, and a failed read
// gives an empty string.
std::wstring TextOf(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The order is the priority: a button held down is usually hot and focused too, and must still
// show as pressed.
int ThemeState(bool disabled, bool pushed, bool hot, bool focused) {
  if (disabled) return PBS_DISABLED;
  if (pushed) return PBS_PRESSED;
  if (hot) return PBS_HOT;
  return focused ? PBS_DEFAULTED : PBS_NORMAL;
}

}  // namespace

void DrawGlyphButton(const DRAWITEMSTRUCT& item, const Glyph& glyph, int spacing, bool hot) {
  const HWND button = item.hwndItem;
  const HDC dc = item.hDC;
  RECT area = item.rcItem;
  const bool pushed = (item.itemState & ODS_SELECTED) != 0;
  const bool disabled = (item.itemState & ODS_DISABLED) != 0;
  const bool focused = (item.itemState & ODS_FOCUS) != 0;

  // The face.
  RECT content = area;
  // Null when theming is off or the theme cannot be opened; either way the classic face is drawn.
  const UniqueHandle<ThemeTraits> theme(::IsAppThemed() ? ::OpenThemeData(button, L"BUTTON") : nullptr);
  if (theme) {
    const int state = ThemeState(disabled, pushed, hot, focused);
    if (::IsThemeBackgroundPartiallyTransparent(theme.Get(), BP_PUSHBUTTON, state))
      ::DrawThemeParentBackground(button, dc, &area);
    ::DrawThemeBackground(theme.Get(), dc, BP_PUSHBUTTON, state, &area, nullptr);
    ::GetThemeBackgroundContentRect(theme.Get(), dc, BP_PUSHBUTTON, state, &area, &content);
  } else {
    RECT face = area;
    ::DrawFrameControl(dc, &face, DFC_BUTTON, DFCS_BUTTONPUSH | (pushed ? DFCS_PUSHED : 0));
    ::InflateRect(&content, -3, -3);
  }

  // Glyph and caption, centred together; a classic pushed button moves its content by one pixel.
  const std::wstring text = TextOf(button);
  const auto font = reinterpret_cast<HFONT>(::SendMessageW(button, WM_GETFONT, 0, 0));
  const Selection fontSelection(dc, font);
  SIZE extent{0, 0};
  if (!text.empty()) ::GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  const int glyphSize = glyph.Valid() ? glyph.Size() : 0;
  const int gap = glyphSize && !text.empty() ? spacing : 0;
  const int shift = pushed && !theme ? 1 : 0;
  // With a button 100 wide, a glyph of 16, a gap of 4 and text of 40, the group takes 60 and
  // starts at 20, the text at 40.
  const int left = area.left + (area.right - area.left - (glyphSize + gap + extent.cx)) / 2 + shift;
  const int middle = area.top + (area.bottom - area.top) / 2 + shift;

  if (glyphSize) glyph.Draw(dc, left, middle - glyphSize / 2, !disabled);
  if (!text.empty()) {
    const int textLeft = left + glyphSize + gap;
    const int textTop = middle - extent.cy / 2;
    ::SetBkMode(dc, TRANSPARENT);
    if (disabled && !theme) {
      ::DrawStateW(dc, nullptr, nullptr, reinterpret_cast<LPARAM>(text.c_str()),
                   static_cast<WPARAM>(text.size()), textLeft, textTop, extent.cx, extent.cy,
                   DST_TEXT | DSS_DISABLED);
    } else {
      ::SetTextColor(dc, ::GetSysColor(disabled ? COLOR_GRAYTEXT : COLOR_BTNTEXT));
      ::TextOutW(dc, textLeft, textTop, text.c_str(), static_cast<int>(text.size()));
    }
  }

  // The system sets ODS_NOFOCUSRECT while keyboard cues are hidden.
  if (focused && !(item.itemState & ODS_NOFOCUSRECT)) {
    RECT focus = content;
    if (theme) ::InflateRect(&focus, -1, -1);
    ::DrawFocusRect(dc, &focus);
  }
}

}  // namespace updater::win
