// What the action bar and the actions window share about an action's look: the flag bits that make it a toggle, its
// icon picture from the skin, and the tint laid over a glyph. Only ui/character includes this. Main thread only.
#pragma once

#include <cstdint>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/glyph_class.h"
#include "render/matlib.h"
#include "render/v3d_2d.h"

namespace action_look {

// Known-action flags: a toggle, and the two exclusive toggle groups.
inline constexpr uint32_t kToggleable = 0x4, kToggleGroupA = 0x10000, kToggleGroupB = 0x20000;

// The skin's picture "iconNN" of an action's icon number.
inline V3DBITMAP* ActionIcon(int32_t number) {
    char name[16];
    std::snprintf(name, sizeof name, "icon%02d", number);
    V3DMATLIB* skin = GlyphClass::GetDefaultSkin();
    return skin ? V3D_MatLib_FindBitmap(skin, name) : nullptr;
}

// A colour laid over a glyph (the toggle tint, the hover mark, the busy look).
inline void Shade(Glyph* glyph, int32_t r, int32_t g, int32_t b, int32_t a) {
    if (glyph)
        V3D_DrawRect(glyph->absX + glyph->scrollX, glyph->absY + glyph->scrollY, glyph->width, glyph->height, r, g, b,
                     a);
}

}  // namespace action_look
