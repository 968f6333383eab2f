// Owner-drawn push buttons with a glyph: the system's button face (themed when a theme is active) with the
// glyph left of the caption, the pair centred on the button.
#pragma once

#include "artwork.h"
#include "win32.h"

namespace updater::win {

// spacing: the gap between glyph and caption. hot: the mouse is over the button.
void DrawGlyphButton(const DRAWITEMSTRUCT& item, const Glyph& glyph, int spacing, bool hot);

}  // namespace updater::win
