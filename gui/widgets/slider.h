// Slider: a thin ScrollBar without arrows, with a fixed 10-pixel thumb, the "slider" skin, and a scale that maps the
// whole thumb travel to the bar's range.
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct Slider {
    static int32_t GetClassId();
    static int32_t Init(Glyph* slider, Glyph* source);
    static int32_t HandleMessage(Glyph* slider, GlyphMessage* message);
};
