// Tooltips of the game windows: a small "tooltip"-skinned window holding one text (a String for one line, a
// word-wrapping Label with an optional heading line for several), recorded in the shell's tooltip list until its
// owner's free or the shutdown frees it. Main thread only.
#pragma once

#include <cstdint>

struct Glyph;

// The tooltip window (null for a null text). With an owner, the owner's tooltip becomes the window and the window
// is freed with the last glyph naming it as its tooltip; without one, the caller keeps it (or the shutdown frees it).
Glyph* CreateTooltip(const char* text, Glyph* owner, int32_t heading);
// Replaces the text of the owner's tooltip (a String stays a String, a Label a Label) and resizes the window.
void SetTooltipText(Glyph* owner, const char* text);
// Sizes a multi-line tooltip label: widest line (+10, at most 350), height fitted to the wrapped text.
void LayoutTooltipLabel(Glyph* label);
// Frees every recorded tooltip window once and empties the list.
void FreeAllTooltips();
