// What the files of the game-window library share and nobody else includes.
#pragma once

#include <cstdint>

struct Glyph;
class GameWindow;

namespace gw_local {
// The glyph is the ancestor or lies inside it (false for nulls).
bool IsInside(const Glyph* glyph, const Glyph* ancestor);
// A move of the window's own making, which an immovable window lets through.
void MoveOwn(Glyph* glyph, int32_t x, int32_t y);
// One paint of a group leader's client: advances the shared tab-blink counter.
void AdvanceTabBlink(GameWindow* leader);
// A window torn off its group is dragged by the desktop the way it drags a ghost copy, which it takes off the
// desktop and frees once dropped or cancelled. The window keeps its glyph: its drag flags are saved before the drag
// and put back, and the glyph marked as its own drag source, when the drag ends or is cancelled.
void SaveTearOffFlags(Glyph* glyph);
void EndTearOffDrag(Glyph* glyph);
}  // namespace gw_local
