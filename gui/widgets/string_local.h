// What the String's text, layout and link files share.
#pragma once

#include <cstdint>

#include "gui/widgets/string.h"
#include "gui/widgets/widget_color.h"

namespace string_detail {

// The attributes of the character at pos (the uniform fields without per-character arrays).
inline uint8_t StyleAt(const StringData* d, int32_t pos) {
    return d->styles ? d->styles[pos] : d->style;
}
inline uint8_t FontAt(const StringData* d, int32_t pos) {
    return d->fonts ? d->fonts[pos] : d->font;
}
inline uint32_t ColorAt(const StringData* d, int32_t pos) {
    return d->colors ? d->colors[pos] : d->color;
}
inline uint32_t BackColorAt(const StringData* d, int32_t pos) {
    return d->backColors ? d->backColors[pos] : d->backColor;
}

// The data for reading: unlike String::Data of a mutable glyph, it leaves the record of a current layout.
inline StringData* ReadData(const Glyph* s) {
    return String::Data(s);
}

// Clamps a range operation's start and count to the text; false when the start lies outside it.
bool ClampRange(const StringData* d, int32_t* start, int32_t* count);
// Frees every link record and empties the list (creating it when missing).
void ResetLinks(StringData* d);
// Sets the link bit on every character of every record.
void MarkLinkBits(StringData* d);
// Frees the run array.
void FreeRuns(StringData* d);

}  // namespace string_detail
