// Control (the common parent of the interactive widgets, skinned "ctrl"), Group (a framed box skinned "group") and
// Row (children side by side on one bottom line).
#pragma once

#include <cstdint>

#include "gui/glyph.h"

struct Control {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* control, GlyphMessage* message);
};

struct Group {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* group, GlyphMessage* message);
};

struct Row {
    static int32_t GetClassId();
    static int32_t HandleMessage(Glyph* row, GlyphMessage* message);
    // Children left to right from x 0, each with its bottom on the row's y 0; then the row fits its children.
    static void Layout(Glyph* row);
};
