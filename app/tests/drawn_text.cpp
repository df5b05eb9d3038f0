// Reads a line of interface text back from the frame and compares its glyph cells with the font's raster.
#include "app/tests/drawn_text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "gui/glyph.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

namespace drawntext {
namespace {

// A channel within this many steps of the text's colour counts as that colour.
constexpr int kNear = 8;

// Alpha is ignored and each channel is judged on its own: against a red of 200, 192 to 208 pass
// and 209 fails, whatever green and blue are.
bool Near(uint32_t argb, int r, int g, int b) {
    return std::abs(int((argb >> 16) & 0xFF) - r) <= kNear && std::abs(int((argb >> 8) & 0xFF) - g) <= kNear &&
           std::abs(int(argb & 0xFF) - b) <= kNear;
}

}  // namespace

// Depth first, a glyph before its children, so the first match in child order wins. A hidden glyph
// ends the search for its whole subtree, even where a child is not flagged itself.
Glyph* FindString(Glyph* root, const std::string& text) {
    if (!root || (root->flags & GF_HIDDEN))
        return nullptr;
    if (Glyph::IsOfClass(StringClassId, root))
        if (const char* t = String::GetText(root); t && text == t)
            return root;
    for (int32_t i = 0, n = Glyph::GetChildCount(root); i < n; ++i)
        if (Glyph* found = FindString(Glyph::GetChild(root, i), text))
            return found;
    return nullptr;
}

// A failure leaves read false and names the reason. The early ones return with every count at
// zero; a line that runs off the screen keeps the counts of the pixels that could be compared.
DrawnText ReadDrawnText(Glyph* line) {
    DrawnText out;
    const char* text = line ? String::GetText(line) : nullptr;
    if (!text || !text[0]) {
        out.failure = "no text";
        return out;
    }
    const int32_t fontId = String::GetCharFont(line, 0);
    V3DFONT* face = Font::GetFace(fontId, 0);
    if (!face || !face->texture) {
        out.failure = "no font face";
        return out;
    }
    const int n = int(std::strlen(text));
    // One face, one sheet and one colour serve the whole comparison below, so a character of
    // another font would be held against the wrong raster. Colour is not checked here: the first
    // character's is taken for all.
    for (int i = 0; i < n; ++i)
        if (String::GetCharFont(line, i) != fontId || (String::GetCharStyle(line, i) & 3)) {
            out.failure = "the line mixes fonts or styles";
            return out;
        }
    int32_t r = 0, g = 0, b = 0, a = 0;
    String::GetCharColor(line, 0, &r, &g, &b, &a);

    // What was drawn this frame so far, the batch included.
    V3D_FlushBatchIfAny();
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(width, height);
    V3DTEXELREADER* sheet = V3D_OpenTexelReader(face->texture, 0);
    if (!sheet) {
        out.failure = "the glyph sheet cannot be read";
        return out;
    }
    const int sheetW = face->texture->width, sheetH = face->texture->height;
    // A left-aligned one-font line starts at the glyph's corner; each cell follows the font's spacing.
    int x = line->absX + line->scrollX;
    const int y = line->absY + line->scrollY;
    bool onScreen = true;
    // x is the pen. The cell starts a pixels on, and the next pen lies b + c beyond that: from 100
    // with a = 1, b = 7, c = 1 the cell covers 101 to 107 and the pen moves to 109. Blanks and
    // marked cells skip the comparison but must still advance it.
    for (int i = 0; i < n; ++i) {
        const uint8_t ch = uint8_t(text[i]);
        const V3DGLYPH& cell = face->glyphs[ch];
        x += cell.a;
        // Links and underlines draw a line through the cell's paper: those cells are left out.
        const bool marked = (String::GetCharStyle(line, i) & (STR_LINK | STR_UNDERLINE)) != 0;
        if (ch != ' ' && !marked) {
            ++out.cells;
            // The cell's corner is stored as a fraction of the sheet: 0.25 of a sheet 256 wide is
            // texel 64.
            const int sx = int(cell.sheetLeft * float(sheetW)), sy = int(cell.sheetTop * float(sheetH));
            for (int j = 0; j < cell.cellHeight; ++j)
                for (int k = 0; k < cell.b; ++k) {
                    const int px = x + k, py = y + j;
                    // pixels holds the screen and nothing beyond it, so this check must come
                    // before the row-major lookup.
                    if (px < 0 || py < 0 || px >= width || py >= height) {
                        onScreen = false;
                        continue;
                    }
                    int tr = 0, tg = 0, tb = 0, ta = 0;
                    V3D_ReadTexel(sheet, unsigned(sx + k), unsigned(sy + j), &tr, &tg, &tb, &ta);
                    const bool textColour = Near(pixels[size_t(py) * size_t(width) + size_t(px)], r, g, b);
                    if (ta) {
                        ++out.inkPixels;
                        out.wrongInk += textColour ? 0 : 1;
                    } else {
                        ++out.paperPixels;
                        out.wrongPaper += textColour ? 1 : 0;
                    }
                }
        }
        x += cell.b + cell.c;
    }
    // Nothing returns between opening the reader and here, so one close is enough; an early exit
    // added to the loop would have to close it too.
    V3D_CloseTexelReader(sheet);
    if (!onScreen)
        out.failure = "the line runs off the screen";
    else
        out.read = true;
    return out;
}

// The counts must be above zero because no errors among no pixels proves nothing: a line of blanks
// has no cells and fails.
bool LooksRight(const DrawnText& text) {
    return text.read && text.cells > 0 && text.inkPixels > 0 && text.paperPixels > 0 && text.wrongInk == 0 &&
           text.wrongPaper == 0;
}

std::string Describe(const DrawnText& text) {
    char line[200];
    std::snprintf(line, sizeof line, "%s cells %d ink %d (wrong %d) paper %d (wrong %d)",
                  text.read ? "read" : text.failure.c_str(), text.cells, text.inkPixels, text.wrongInk,
                  text.paperPixels, text.wrongPaper);
    return line;
}

}  // namespace drawntext
