#include "main_window_layout.h"

// The common controls header needs the Windows types first.
#include <commctrl.h>

#include <string>

#include "base/catalogue.h"
#include "base/errors.h"
#include "device_context.h"
#include "progress_bar.h"
#include "wide_text.h"

namespace updater::win {
namespace {

// The text font of each language, its character set asking the system for a face that has the characters
// where this one is missing: 宋体 (SimSun) for Simplified Chinese, PMingLiU for Traditional, Tahoma for
// English.
struct TextFont {
  const char* face;
  BYTE charSet;
};
constexpr TextFont kTextFonts[kLanguageCount] = {
    {"\xCB\xCE\xCC\xE5", GB2312_CHARSET}, {"PMingLiU", CHINESEBIG5_CHARSET}, {"Tahoma", ANSI_CHARSET}};
constexpr char kPanelFontFace[] = "MS Sans Serif";

struct ControlLayout {
  int id;
  const wchar_t* className;
  DWORD style;
  int left, top, width, height;
  TextId text;  // TextId::Count: none
};

// In the order the window was designed with, which is also the tab order: start button, current file's bar,
// version panel, whole bar, cancel button, of which only the two buttons take the focus.
const ControlLayout kLayout[] = {
    {control_id::kStartButton, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, 165, 167, 117, 41, TextId::StartButton},
    {control_id::kCurrentFileBar, PROGRESS_CLASSW, 0, 177, 102, 242, 17, TextId::Count},
    {control_id::kVersionPanel, L"STATIC", SS_OWNERDRAW, 119, 11, 300, 33, TextId::VersionPanel},
    {control_id::kBanner, L"STATIC", SS_OWNERDRAW | SS_NOTIFY, 0, 0, kBannerWidth, kBannerHeight,
     TextId::Count},
    {control_id::kWholeBar, PROGRESS_CLASSW, 0, 179, 142, 240, 18, TextId::Count},
    {control_id::kWholeBarLabel, L"STATIC", SS_LEFTNOWORDWRAP, 120, 150, 50, 13, TextId::WholeBarLabel},
    {control_id::kCurrentFileBarLabel, L"STATIC", SS_LEFTNOWORDWRAP, 120, 108, 51, 13,
     TextId::CurrentFileBarLabel},
    {control_id::kCancelButton, L"BUTTON", BS_OWNERDRAW | WS_TABSTOP, 311, 166, 111, 41,
     TextId::CancelButton},
    {control_id::kStatusLabel, L"STATIC", SS_LEFTNOWORDWRAP, 120, 68, 297, 13, TextId::StatusReady},
};

FontHandle CreateFontFor(const char* face, int height, LONG weight, BYTE charSet) {
  LOGFONTW font{};
  font.lfHeight = -height;  // character height, as opposed to cell height
  font.lfWeight = weight;
  font.lfCharSet = charSet;
  font.lfOutPrecision = OUT_DEFAULT_PRECIS;
  font.lfClipPrecision = CLIP_DEFAULT_PRECIS;
  font.lfQuality = DEFAULT_QUALITY;
  font.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
  const std::wstring wideFace = GbkToWide(face);
  wideFace.copy(font.lfFaceName, LF_FACESIZE - 1);
  return FontHandle(::CreateFontIndirectW(&font));
}

}  // namespace

DpiScale DpiScale::OfScreen() {
  const ScreenDc screen;
  const int dpi = screen.Get() ? ::GetDeviceCaps(screen.Get(), LOGPIXELSY) : 96;
  return DpiScale(dpi > 0 ? dpi : 96);
}

MainWindowFonts CreateMainWindowFonts(const DpiScale& scale) {
  MainWindowFonts fonts;
  const TextFont& text = kTextFonts[static_cast<std::size_t>(CurrentLanguage())];
  fonts.text = CreateFontFor(text.face, scale(12), FW_NORMAL, text.charSet);
  // The panel's face has no Chinese characters; the system's font linking supplies them.
  fonts.panel = CreateFontFor(kPanelFontFace, scale(13), FW_BOLD, DEFAULT_CHARSET);
  return fonts;
}

SIZE MainWindowFrameSize(const DpiScale& scale) {
  RECT frame{0, 0, scale(kClientWidth), scale(kClientHeight)};
  ::AdjustWindowRectEx(&frame, kMainWindowStyle, FALSE, kMainWindowExStyle);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

std::size_t ControlIndex(int id) {
  if (id < control_id::kStartButton || id > control_id::kStatusLabel) throw Failure("No such control");
  return static_cast<std::size_t>(id - control_id::kStartButton);
}

ControlHandles CreateControls(HWND parent, HINSTANCE instance, const DpiScale& scale, HFONT font) {
  ControlHandles controls{};
  for (const ControlLayout& layout : kLayout) {
    const std::wstring text = layout.text != TextId::Count ? GbkToWide(Text(layout.text)) : std::wstring();
    const HWND control = ::CreateWindowExW(
        0, layout.className, text.c_str(), WS_CHILD | WS_VISIBLE | layout.style, scale(layout.left),
        scale(layout.top), scale(layout.width), scale(layout.height), parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(layout.id)), instance, nullptr);
    if (!control) throw Failure("Cannot create a control of the main window");
    controls[ControlIndex(layout.id)] = control;
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  }
  for (const int id : {control_id::kCurrentFileBar, control_id::kWholeBar}) {
    ProgressBar bar(controls[ControlIndex(id)]);
    bar.SetMin(0);
    bar.SetMax(100);
    bar.SetPosition(0);
  }
  return controls;
}

}  // namespace updater::win
