// What a player would see cut on the screen, read from the desktop's laid-out glyphs.
#include "app/tests/layout_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/tests/gl_scene.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"
#include "ui/items/item_slot.h"

namespace layoutcheck {
namespace {

// A pixel of slack for rounding in the glyphs' own placement.
constexpr int kLayoutSlack = 1;

std::string FirstTextUnder(Glyph* g) {
    if (!g || (g->flags & GF_HIDDEN))
        return "";
    if (Glyph::IsOfClass(StringClassId, g))
        if (const char* t = String::GetText(g); t && t[0])
            return t;
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        if (std::string t = FirstTextUnder(Glyph::GetChild(g, i)); !t.empty())
            return t;
    return "";
}

bool InsideTextField(const Glyph* g) {
    for (const Glyph* p = g; p; p = p->parent)
        if (Glyph::IsOfClass(MLEditClassId, p))
            return true;
    return false;
}

// Whether the glyph's parents are all shown (the glyph's own flag is not asked).
bool ParentsShown(const Glyph* g) {
    for (const Glyph* p = g ? g->parent : nullptr; p; p = p->parent)
        if (p->flags & GF_HIDDEN)
            return false;
    return true;
}

// The label's inked extent against its box and its clip, line by line; trailing blanks are not ink. Its rows below
// the first must also lie within its box and, for a line of a Label, within the Label: a row more than half hidden
// below them is cut.
void CheckLabel(Glyph* s, std::vector<std::string>* out) {
    const StringData* d = String::Data(static_cast<const Glyph*>(s));
    const char* text = String::GetText(s);
    if (!d || !text || !text[0] || InsideTextField(s))
        return;
    const int boxLeft = s->absX + s->scrollX, boxTop = s->absY + s->scrollY;
    int left = boxLeft, right = boxLeft + s->width;
    if (s->clipW >= 0) {
        // A label wholly outside its clip is scrolled away, not cut.
        if (boxTop >= s->clipY + s->clipH || boxTop + s->height <= s->clipY || s->clipH <= 0)
            return;
        left = std::max(left, s->clipX);
        right = std::min(right, s->clipX + s->clipW);
    }
    int bottom = boxTop + s->height;
    if (const Glyph* p = s->parent; p && Glyph::IsOfClass(LabelClassId, p))
        bottom = std::min(bottom, p->absY + p->scrollY + p->height);
    int32_t runCount = 0;
    const StringRun* runs = String::GetRuns(s, &runCount);
    for (int32_t i = 0; runs && i < runCount; ++i) {
        const StringRun& run = runs[i];
        if (run.line >= 2 && boxTop + run.y + run.lineHeight / 2 > bottom + kLayoutSlack) {
            char line[600];
            std::snprintf(line, sizeof line, "label \"%.400s\" row %d at %d..%d, shown to %d", text, run.line,
                          boxTop + run.y, boxTop + run.y + run.lineHeight, bottom);
            out->push_back(line);
            return;
        }
        int32_t last = run.end;
        while (last >= run.start && last < d->length && text[last] == ' ')
            --last;
        if (run.empty || last < run.start)
            continue;
        int32_t inkWidth = 0, inkHeight = 0;
        String::MeasureRange(s, run.start, last - run.start + 1, &inkWidth, &inkHeight);
        const int inkLeft = boxLeft + run.x, inkRight = inkLeft + inkWidth;
        if (inkLeft < left - kLayoutSlack || inkRight > right + kLayoutSlack) {
            char line[600];
            std::snprintf(line, sizeof line, "label \"%.400s\" inked %d..%d, shown %d..%d", text, inkLeft, inkRight,
                          left, right);
            out->push_back(line);
            return;
        }
    }
}

// An item slot that holds an item and stands in a shown window draws the item's icon: a slot whose icon has no
// picture shows nothing (or an empty background) where the item is.
void CheckItemSlot(Glyph* g, std::vector<std::string>* out) {
    const ItemSlot* slot = ItemSlot::FromIcon(g);
    if (!slot || slot->icon != g || !ParentsShown(g) || (slot->record.baseId == 0 && !slot->record.name[0]))
        return;
    if (!Picture::GetPicture(g)) {
        char line[300];
        std::snprintf(line, sizeof line, "item slot of \"%.100s\" (model %d) at %d,%d shows no icon", slot->record.name,
                      slot->record.modelId, g->absX + g->scrollX, g->absY + g->scrollY);
        out->push_back(line);
    }
}

void CheckLabelsUnder(Glyph* g, std::vector<std::string>* out) {
    if (!g)
        return;
    // A hidden icon of a slot that holds an item is still looked at: the slot hides an icon it has no picture for.
    CheckItemSlot(g, out);
    if (g->flags & GF_HIDDEN)
        return;
    if (Glyph::IsOfClass(StringClassId, g))
        CheckLabel(g, out);
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        CheckLabelsUnder(Glyph::GetChild(g, i), out);
}

}  // namespace

std::vector<std::string> CutOrOffScreen(Glyph* desktop, int screenWidth, int screenHeight) {
    std::vector<std::string> out;
    if (!desktop)
        return out;
    for (int32_t i = 0, n = Glyph::GetChildCount(desktop); i < n; ++i) {
        Glyph* w = Glyph::GetChild(desktop, i);
        if (!w || (w->flags & GF_HIDDEN) || w->width <= 0 || w->height <= 0)
            continue;
        const int x = w->absX + w->scrollX, y = w->absY + w->scrollY;
        if (x < 0 || y < 0 || x + w->width > screenWidth || y + w->height > screenHeight) {
            char line[600];
            std::snprintf(line, sizeof line, "window \"%.300s\" at %d,%d size %dx%d past the %dx%d screen",
                          FirstTextUnder(w).c_str(), x, y, w->width, w->height, screenWidth, screenHeight);
            out.push_back(line);
        }
        CheckLabelsUnder(w, &out);
    }
    return out;
}

}  // namespace layoutcheck

// ---- Readability, read back from the frame --------------------------------------------------------------------------

namespace layoutcheck {
namespace {

double Luminance(uint32_t argb) {
    auto channel = [](uint32_t v) {
        const double c = double(v & 0xFF) / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(argb >> 16) + 0.7152 * channel(argb >> 8) + 0.0722 * channel(argb);
}

struct Box {
    int left, top, right, bottom;
    bool Holds(int x, int y) const { return x >= left && x < right && y >= top && y < bottom; }
    bool Meets(const Box& o) const { return left < o.right && o.left < right && top < o.bottom && o.top < bottom; }
};

Box ScreenBox(const Glyph* g) {
    const int x = g->absX + g->scrollX, y = g->absY + g->scrollY;
    return {x, y, x + g->width, y + g->height};
}

// Sums of the colours of a label's ink (texels its letters cover whole) and paper (texels of the letters' cells
// they do not touch).
struct Sums {
    double ink[3] = {0, 0, 0}, paper[3] = {0, 0, 0};
    int inkCount = 0, paperCount = 0;
};

void Add(double* sum, uint32_t argb) {
    sum[0] += double((argb >> 16) & 0xFF);
    sum[1] += double((argb >> 8) & 0xFF);
    sum[2] += double(argb & 0xFF);
}

uint32_t Mean(const double* sum, int count) {
    auto c = [count](double v) { return uint32_t(std::lround(v / count)) & 0xFF; };
    return 0xFF000000u | c(sum[0]) << 16 | c(sum[1]) << 8 | c(sum[2]);
}

// The label's one font, or null when its letters mix fonts or styles (their cells are not the face's).
V3DFONT* OneFace(const Glyph* s, const char* text, int32_t length) {
    const int32_t fontId = String::GetCharFont(s, 0);
    for (int32_t i = 0; i < length; ++i)
        if (String::GetCharFont(s, i) != fontId || (String::GetCharStyle(s, i) & 3))
            return nullptr;
    V3DFONT* face = text[0] ? Font::GetFace(fontId, 0) : nullptr;
    return face && face->texture ? face : nullptr;
}

// The letters' cells of one label, run by run as the label lays them out, read where they are shown (the screen and
// the label's clip, no later window over them).
void ReadLabel(Glyph* s, const std::vector<uint32_t>& pixels, int width, int height, const std::vector<Box>& above,
               Sums* sums) {
    const StringData* d = String::Data(static_cast<const Glyph*>(s));
    const char* text = String::GetText(s);
    if (!d || !text || !text[0] || InsideTextField(s))
        return;
    V3DFONT* face = OneFace(s, text, d->length);
    if (!face)
        return;
    Box shown{0, 0, width, height};
    if (s->clipW >= 0)
        shown = {std::max(0, s->clipX), std::max(0, s->clipY), std::min(width, s->clipX + s->clipW),
                 std::min(height, s->clipY + s->clipH)};
    const Box box = ScreenBox(s);
    for (const Box& a : above)
        if (a.Meets(box))
            return;
    V3DTEXELREADER* sheet = V3D_OpenTexelReader(face->texture, 0);
    if (!sheet)
        return;
    const int sheetW = int(face->texture->width), sheetH = int(face->texture->height);
    int32_t runCount = 0;
    const StringRun* runs = String::GetRuns(s, &runCount);
    for (int32_t r = 0; runs && r < runCount; ++r) {
        const StringRun& run = runs[r];
        if (run.empty || run.spread != 0.0f)
            continue;
        int x = box.left + run.x;
        const int y = box.top + run.y + (run.lineAscent - run.ascent);
        for (int32_t i = run.start; i <= run.end && i < d->length; ++i) {
            const uint8_t ch = uint8_t(text[i]);
            const V3DGLYPH& cell = face->glyphs[ch];
            x += cell.a;
            if (ch != ' ' && !(String::GetCharStyle(s, i) & (STR_LINK | STR_UNDERLINE))) {
                const int sx = int(cell.sheetLeft * float(sheetW)), sy = int(cell.sheetTop * float(sheetH));
                for (int j = 0; j < cell.cellHeight; ++j)
                    for (int k = 0; k < cell.b; ++k) {
                        const int px = x + k, py = y + j;
                        if (!shown.Holds(px, py))
                            continue;
                        int32_t tr = 0, tg = 0, tb = 0, ta = 0;
                        V3D_ReadTexel(sheet, unsigned(sx + k), unsigned(sy + j), &tr, &tg, &tb, &ta);
                        const uint32_t drawn = pixels[size_t(py) * size_t(width) + size_t(px)];
                        if (ta >= 224) {
                            Add(sums->ink, drawn);
                            ++sums->inkCount;
                        } else if (ta == 0) {
                            Add(sums->paper, drawn);
                            ++sums->paperCount;
                        }
                    }
            }
            x += cell.b + cell.c;
        }
    }
    V3D_CloseTexelReader(sheet);
}

void ReadLabelsUnder(Glyph* g, const std::vector<uint32_t>& pixels, int width, int height,
                     const std::vector<Box>& above, std::vector<std::string>* out) {
    if (!g || (g->flags & GF_HIDDEN))
        return;
    if (Glyph::IsOfClass(StringClassId, g)) {
        Sums sums;
        ReadLabel(g, pixels, width, height, above, &sums);
        // A few whole letters' worth of both, so that a sliver at a clip's edge says nothing.
        constexpr int kEnough = 12;
        if (sums.inkCount >= kEnough && sums.paperCount >= kEnough) {
            const uint32_t ink = Mean(sums.ink, sums.inkCount), paper = Mean(sums.paper, sums.paperCount);
            const double ratio = ContrastRatio(ink, paper);
            if (ratio < kMinContrast) {
                char line[600];
                std::snprintf(line, sizeof line, "label \"%.300s\" drawn %06X on %06X: contrast %.2f",
                              String::GetText(g), ink & 0xFFFFFFu, paper & 0xFFFFFFu, ratio);
                out->push_back(line);
            }
        }
    }
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        ReadLabelsUnder(Glyph::GetChild(g, i), pixels, width, height, above, out);
}

}  // namespace

double ContrastRatio(uint32_t a, uint32_t b) {
    const double la = Luminance(a), lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::string> HardToRead(Glyph* desktop) {
    std::vector<std::string> out;
    if (!desktop)
        return out;
    V3D_FlushBatchIfAny();
    const int width = V3D_ScreenWidth(), height = V3D_ScreenHeight();
    if (width <= 0 || height <= 0)
        return out;
    const std::vector<uint32_t> pixels = glscene::ReadBackBuffer(width, height);
    // The desktop draws its windows in order: each is covered by the shown ones after it.
    const int32_t n = Glyph::GetChildCount(desktop);
    for (int32_t i = 0; i < n; ++i) {
        Glyph* w = Glyph::GetChild(desktop, i);
        if (!w || (w->flags & GF_HIDDEN))
            continue;
        std::vector<Box> above;
        for (int32_t j = i + 1; j < n; ++j)
            if (Glyph* later = Glyph::GetChild(desktop, j); later && !(later->flags & GF_HIDDEN))
                above.push_back(ScreenBox(later));
        ReadLabelsUnder(w, pixels, width, height, above, &out);
    }
    return out;
}

}  // namespace layoutcheck
