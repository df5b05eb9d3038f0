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
}  // namespace gw_local
