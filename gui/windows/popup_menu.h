// The one shared popup menu of the game windows: the current popup and its owner, both program-wide (null when
// none). Main thread only.
#pragma once

struct Glyph;

namespace PopupMenu {
Glyph* Current();
Glyph* Owner();
void SetCurrent(Glyph* popup);
void SetOwner(Glyph* owner);
// A glyph about to be freed: it stops being the current popup or the owner.
void Forget(const Glyph* glyph);
}  // namespace PopupMenu
