// What the Edit's text, layout and input files share.
#pragma once

#include <cstdint>

#include "gui/glyph_message.h"
#include "gui/widgets/edit.h"

namespace edit_detail {

// A match of the token search: position and length; pos < 0 when nothing matched.
struct Match {
    int32_t pos = -1;
    int32_t length = 0;
};

// The earliest occurrence of any list string in the first count characters of text (of length textLength); at the
// same position the longest string wins. A match may run past count inside the text.
Match FindToken(const char* text, int32_t textLength, int32_t count, V3DLIST* list);
// The first part of the count characters that must not be inserted: a character the class filters reject
// (length 1) or a rejected input. Case conversion is written into out (count bytes), which is what is inserted.
Match FindRejected(const EditData* d, const char* text, int32_t count, char* out);
// True when the list holds a string equal to text byte for byte.
bool ListHas(V3DLIST* list, const char* text);

int32_t Send(Glyph* glyph, int code, intptr_t a0 = 0, intptr_t a1 = 0);
// Hands the Edit's per-line settings (selection colours, word wrap, alignment, width) to a line.
void ApplyLineSettings(const EditData* d, Glyph* line);
// The Edit's View-part scroll offsets.
void GetScroll(Glyph* edit, int32_t* x, int32_t* y);
// The line with the Edit's scroll displacement, which the View leaves to the Edit (the reflow gives it to the lines
// in view): for reading the screen place of a line that may be out of view.
Glyph* Displaced(Glyph* edit, Glyph* line);

// Edit::Reflow without its update-lock check: for operations that hold the lock around a change, so that the
// content extent is computed once, when they release it. force relays out every wrapped line.
void ReflowLines(Glyph* edit, int32_t force);

// The input part of the class handler; answers through *result and true when it took the message.
bool HandleInput(Glyph* edit, EditData* d, GlyphMessage* m, int32_t* result);
// Drops every reference the overflow registry keeps to an Edit being freed.
void ForgetOverflow(Glyph* edit);

// Cuts the link between an Edit being freed and its completion list (which its ancestor View still owns).
void ForgetCompletionList(EditData* d);
// True when the completion list exists and is shown.
bool CompletionShown(const EditData* d);
// Selects the row after (direction 1) or before (-1) the selected one, wrapping; filtered rows count.
void StepCompletion(EditData* d, int32_t direction);

}  // namespace edit_detail
