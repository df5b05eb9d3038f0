// What the toolkit's own files share and nobody else includes.
#pragma once

#include <cstdint>

#include "gui/glyph.h"
#include "gui/glyph_message.h"

// The renderer's screen size (0 x 0 without a device).
void GuiScreenSize(int32_t* width, int32_t* height);
// Frees the glyph of a drained message 7 when it is still waiting for that message (see Glyph::DestroyLater).
void GuiFreePending(Glyph* glyph);
// The desktop's queue went with its messages 7: no glyph waits for one any more.
void GuiForgetAllPending();
// The glyph records went with their pool: the record of tooltip owners is emptied with them.
void GuiForgetAllTooltipOwners();

// The unclipped glyphs (their clip is the screen) are recorded from SetUnclipped or a copy to their free: a change of
// the screen size walks each of them, wherever it is, at the next geometry update.
void GuiNoteUnclipped(Glyph* glyph);
void GuiForgetUnclipped(const Glyph* glyph);

// Sends the glyph a message of CODE with two arguments, from no source.
inline int32_t SendTo(Glyph* glyph, int code, intptr_t a0 = 0, intptr_t a1 = 0) {
    GlyphMessage m = MakeMessage(code, 0, a0, a1);
    return Glyph::SendMessage(glyph, &m);
}
