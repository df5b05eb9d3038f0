// What a player would see cut on the screen, read from the desktop's laid-out glyphs.
#include "app/tests/layout_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "gui/desktop.h"
#include "gui/glyph.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/picture.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"
#include "render/image_readers.h"
#include "render/matlib.h"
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

// Whether a part holds what a player reads or uses: a control, or a label at or below it. A plain picture or band
// (a separator stretched past its window and cut by it) is no content.
bool HoldsContent(Glyph* g) {
    return Glyph::IsOfClass(ControlClassId, g) || !FirstTextUnder(g).empty();
}

// A shown part of a window whose box reaches past the screen: the window's frame may fit while what it holds does not
// (a client grown past its frame, a page or a row below the window). Below a scrolling control only its own box is
// looked at (what it holds is moved by its scroll bars); below a part past the screen nothing more is reported.
void CheckPartsOnScreen(Glyph* window, Glyph* g, int screenWidth, int screenHeight, std::vector<std::string>* out) {
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i) {
        Glyph* c = Glyph::GetChild(g, i);
        if (!c || (c->flags & GF_HIDDEN) || c->width <= 0 || c->height <= 0)
            continue;
        const int x = c->absX + c->scrollX, y = c->absY + c->scrollY;
        if ((x < 0 || y < 0 || x + c->width > screenWidth || y + c->height > screenHeight) && HoldsContent(c)) {
            char line[700];
            std::snprintf(line, sizeof line,
                          "part \"%.200s\" of window \"%.200s\" at %d,%d size %dx%d past the %dx%d screen",
                          FirstTextUnder(c).c_str(), FirstTextUnder(window).c_str(), x, y, c->width, c->height,
                          screenWidth, screenHeight);
            out->push_back(line);
            continue;
        }
        if (!Glyph::IsOfClass(ViewCtrlClassId, c))
            CheckPartsOnScreen(window, c, screenWidth, screenHeight, out);
    }
}

// A slot of a grid stands whole in what shows it: a grid scrolls by rows, so a slot cut at its left or right side
// (a second column wider than the room left to it) shows part of an item no scroll brings into view.
void CheckSlotSides(Glyph* g, std::vector<std::string>* out) {
    // The frame's user word is the slot that it shows (a live slot of any kind; only a grid's slots have a frame).
    const auto* drawn = dynamic_cast<const DraggableItemSlot*>(
        ItemSlot::IsLive(static_cast<ItemSlot*>(g->userC)) ? static_cast<ItemSlot*>(g->userC) : nullptr);
    const InventorySlot* slot = drawn ? drawn->owner : nullptr;
    if (!slot || slot->frame != g || g->clipW < 0 || (g->flags & GF_HIDDEN) || !ParentsShown(g))
        return;
    const int left = g->absX + g->scrollX, right = left + g->width;
    const int shownLeft = std::max(left, g->clipX), shownRight = std::min(right, g->clipX + g->clipW);
    const int top = g->absY + g->scrollY;
    if (shownRight <= shownLeft || top >= g->clipY + g->clipH || top + g->height <= g->clipY)
        return;  // scrolled out of view
    if (shownLeft > left + kLayoutSlack || shownRight < right - kLayoutSlack) {
        char line[300];
        std::snprintf(line, sizeof line, "item slot %d at %d,%d shown %d..%d of %d..%d", drawn->index, left, top,
                      shownLeft, shownRight, left, right);
        out->push_back(line);
    }
}

void CheckLabelsUnder(Glyph* g, std::vector<std::string>* out) {
    if (!g)
        return;
    CheckSlotSides(g, out);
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
        } else {
            CheckPartsOnScreen(w, w, screenWidth, screenHeight, &out);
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
};

Box ScreenBox(const Glyph* g) {
    const int x = g->absX + g->scrollX, y = g->absY + g->scrollY;
    return {x, y, x + g->width, y + g->height};
}

// The desktop's child that holds the glyph.
const Glyph* TopOf(const Glyph* g) {
    while (g && g->parent && g->parent->parent)
        g = g->parent;
    return g;
}

// No other window lies over the box: what takes the pointer at its corners and its middle belongs to the box's own
// window (or to no window: the world).
bool OnTop(Glyph* window, const Box& box) {
    Glyph* desktop = window ? window->parent : nullptr;
    if (!desktop)
        return false;
    const int right = std::max(box.left, box.right - 1), bottom = std::max(box.top, box.bottom - 1);
    const int points[5][2] = {{box.left, box.top},
                              {right, box.top},
                              {box.left, bottom},
                              {right, bottom},
                              {(box.left + right) / 2, (box.top + bottom) / 2}};
    for (const auto& p : points) {
        const Glyph* under = Desktop::FindGlyphAt(desktop, p[0], p[1]);
        if (under && under != desktop && TopOf(under) != window)
            return false;
    }
    return true;
}

// Sums of the colours of a label's ink (pixels its letters cover nearly whole) and paper (pixels of the letters'
// cells they do not touch).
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
void ReadLabel(Glyph* s, const std::vector<uint32_t>& pixels, int width, int height, Glyph* window, Sums* sums) {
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
    const Box visible{std::max(box.left, shown.left), std::max(box.top, shown.top), std::min(box.right, shown.right),
                      std::min(box.bottom, shown.bottom)};
    if (visible.left >= visible.right || visible.top >= visible.bottom || !OnTop(window, visible))
        return;
    V3DTEXELREADER* sheet = V3D_OpenTexelReader(face->texture, 0);
    if (!sheet)
        return;
    const int sheetW = int(face->texture->width), sheetH = int(face->texture->height);
    std::vector<std::pair<int32_t, uint32_t>> inked;  // the letters' texels' coverage and the pixel drawn there
    int32_t top = 0;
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
                        if (ta > 0) {
                            inked.push_back({ta, drawn});
                            top = std::max(top, ta);
                        } else {
                            Add(sums->paper, drawn);
                            ++sums->paperCount;
                        }
                    }
            }
            x += cell.b + cell.c;
        }
    }
    V3D_CloseTexelReader(sheet);
    // The ink is where the letters cover their texels nearly whole (an edge texel mixes the text with the paper).
    for (const auto& [alpha, drawn] : inked)
        if (alpha * 4 >= top * 3) {
            Add(sums->ink, drawn);
            ++sums->inkCount;
        }
}

// How far apart two colours are: the largest difference of a channel.
int Distance(uint32_t a, uint32_t b) {
    int d = 0;
    for (int shift : {16, 8, 0})
        d = std::max(d, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return d;
}

// A number of a few digits on a picture with a bitmap (the stack count on an effect's icon, a level in its dial) is
// read against that picture's art.
bool IsCountOnAPicture(const Glyph* g) {
    const char* text = Glyph::IsOfClass(StringClassId, g) ? String::GetText(g) : nullptr;
    if (!text || !text[0] || std::strlen(text) > 3)
        return false;
    for (const char* c = text; *c; ++c)
        if (*c < '0' || *c > '9')
            return false;
    for (const Glyph* p = g->parent; p; p = p->parent)
        if (Glyph::IsOfClass(PictureClassId, p))
            if (const V3DBITMAP* b = Picture::GetPicture(p); b && b->width > 1 && b->height > 1)
                return true;
    return false;
}

// A disabled control dims its label on purpose; it is not text to read.
bool InDisabledControl(const Glyph* g) {
    for (const Glyph* p = g; p; p = p->parent)
        if (!(p->flags & GF_ENABLED) && Glyph::IsOfClass(ControlClassId, p))
            return true;
    return false;
}

void ReadLabelsUnder(Glyph* g, const std::vector<uint32_t>& pixels, int width, int height, Glyph* window,
                     std::vector<std::string>* out) {
    if (!g || (g->flags & GF_HIDDEN))
        return;
    // The count on an item's icon is read against the icon's own picture.
    if (ItemSlot::FromIcon(g))
        return;
    if (IsCountOnAPicture(g))
        return;
    if (Glyph::IsOfClass(StringClassId, g) && !InDisabledControl(g)) {
        Sums sums;
        ReadLabel(g, pixels, width, height, window, &sums);
        // A few whole letters' worth of both, so that a sliver at a clip's edge says nothing.
        constexpr int kEnough = 12;
        if (sums.inkCount >= kEnough && sums.paperCount >= kEnough) {
            const uint32_t ink = Mean(sums.ink, sums.inkCount), paper = Mean(sums.paper, sums.paperCount);
            // What the letters' own colour would leave on that paper: when the pixels under the letters are the
            // paper itself while that colour is not, the label was not drawn there (something in its window clips
            // it away); only a label drawn, or one whose colour is its paper's, is judged.
            int32_t r = 255, gr = 255, b = 255, a = 255;
            String::GetCharColor(g, 0, &r, &gr, &b, &a);
            auto blend = [a](int32_t text, uint32_t under) {
                return uint32_t((text * a + int32_t(under & 0xFF) * (255 - a)) / 255) & 0xFF;
            };
            const uint32_t expected =
                0xFF000000u | blend(r, paper >> 16) << 16 | blend(gr, paper >> 8) << 8 | blend(b, paper);
            const bool drawn = Distance(ink, paper) * 2 >= Distance(expected, paper);
            const double ratio = ContrastRatio(ink, paper);
            if (drawn && ratio < kMinContrast) {
                char line[700];
                std::snprintf(line, sizeof line, "label \"%.200s\" of \"%.100s\" drawn %06X on %06X: contrast %.2f",
                              String::GetText(g), FirstTextUnder(window).c_str(), ink & 0xFFFFFFu, paper & 0xFFFFFFu,
                              ratio);
                out->push_back(line);
            }
        }
    }
    for (int32_t i = 0, n = Glyph::GetChildCount(g); i < n; ++i)
        ReadLabelsUnder(Glyph::GetChild(g, i), pixels, width, height, window, out);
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
    for (int32_t i = 0, n = Glyph::GetChildCount(desktop); i < n; ++i)
        if (Glyph* w = Glyph::GetChild(desktop, i); w && !(w->flags & GF_HIDDEN))
            ReadLabelsUnder(w, pixels, width, height, w, &out);
    return out;
}

}  // namespace layoutcheck
