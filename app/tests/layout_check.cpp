// What a player would see cut on the screen, read from the desktop's laid-out glyphs.
#include "app/tests/layout_check.h"

#include <algorithm>
#include <cstdio>

#include "gui/glyph.h"
#include "gui/widgets/string.h"
#include "gui/widgets/widget_classes.h"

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

// The label's inked extent against its box and its clip, line by line; trailing blanks are not ink.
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
    int32_t runCount = 0;
    const StringRun* runs = String::GetRuns(s, &runCount);
    for (int32_t i = 0; runs && i < runCount; ++i) {
        const StringRun& run = runs[i];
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

void CheckLabelsUnder(Glyph* g, std::vector<std::string>* out) {
    if (!g || (g->flags & GF_HIDDEN))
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
