// String: layout into lines and runs, drawing, hit testing and measuring, the link records and the class handler.
#include <algorithm>
#include <climits>
#include <cstring>

#include "core/alloc.h"
#include "core/list.h"
#include "gui/glyph_message.h"
#include "gui/widgets/gui_font.h"
#include "gui/widgets/string_local.h"
#include "gui/widgets/widget_constants.h"
#include "render/v3d_2d.h"
#include "render/v3d_device.h"
#include "render/v3d_font.h"

using namespace string_detail;

namespace {

// Passed as maxWidth when the glyph has no width yet. MeasureLine adds widths in 64 bits, so
// comparing against this value does not overflow.
constexpr int32_t kUnlimited = INT_MAX;

void AlphaTest(int32_t on) {
    V3D_SetRenderState(kRsAlphaTest, on ? 1u : 0u);
}
void BlendOn() {
    V3D_SetBlendFunc(kBlendSrcAlpha, kBlendInvSrcAlpha);
}

// The face depends on the style as well as the font id, so a bold or italic stretch can be
// measured with another face than its plain neighbour.
V3DFONT* FaceAt(const StringData* d, int32_t pos) {
    return Font::GetFace(FontAt(d, pos), StyleAt(d, pos));
}

// Decides where MakeRuns ends a run. The whole style byte is compared, so a selection or link
// boundary splits a run too, which lets Draw read the attributes at run.start and use them for the
// whole run.
bool SameAttributes(const StringData* d, int32_t a, int32_t b) {
    return StyleAt(d, a) == StyleAt(d, b) && FontAt(d, a) == FontAt(d, b) && ColorAt(d, a) == ColorAt(d, b) &&
           BackColorAt(d, a) == BackColorAt(d, b);
}

// In password mode each character takes the same pitch, matching the asterisks Draw puts out. The
// cast to uint8_t keeps characters above 127 from becoming negative glyph indices.
int32_t CharWidth(const StringData* d, const V3DFONT* face, int32_t pos) {
    if (d->flags & SF_PASSWORD)
        return d->passwordPitch;
    return face ? V3D_GetCharWidth(face, uint8_t(d->text[pos])) : 0;
}

// The width of up to n characters from pos in a face (n stops at the text's end).
int32_t Width(const StringData* d, const V3DFONT* face, int32_t pos, int32_t n) {
    // An out-of-range start measures as 0 instead of reading past the text. GetCaretPosition also
    // relies on the cut to the text's end below, because it may ask for one character too many.
    if (!d->text || pos < 0 || pos >= d->length || n <= 0)
        return 0;
    n = std::min(n, d->length - pos);
    if (d->flags & SF_PASSWORD)
        return n * d->passwordPitch;
    return face ? V3D_GetSubstringWidth(d->text, face, pos, n) : 0;
}

// Result of measuring one line: end is the last character that fits, inclusive, and broke is 1
// when word wrap ended the line rather than the end of the text.
struct LineMeasure {
    int32_t end;
    int32_t width;
    int32_t height;
    int32_t ascent;
    int32_t broke;
};

// Adds up character widths from start until the next character would reach maxWidth. Needs start
// inside a non-empty text. With 10-pixel characters and maxWidth 50 it stops at the fourth: 40
// plus the next 10 is not below 50, so end is start + 3 and width is 40.
LineMeasure MeasureLine(const StringData* d, int32_t start, int32_t count, int32_t maxWidth) {
    uint8_t style = StyleAt(d, start), font = FontAt(d, start);
    V3DFONT* face = Font::GetFace(font, style);
    LineMeasure m{start, 0, face ? face->lineHeight : 0, Font::GetAscent(font), 0};
    const bool wrap = (d->flags & SF_WORD_WRAP) != 0;
    const bool uniform = d->styles == nullptr;
    // sum holds the finished stretches of equal style and font, segment the current one. Both are
    // 64-bit so that a very long text cannot overflow before the width is capped at INT_MAX.
    int64_t sum = 0, segment = 0;
    const int32_t stop = int32_t(std::min<int64_t>(int64_t(start) + count, d->length));
    for (int32_t i = start; i < stop; ++i) {
        // A change of style or font switches the face. Height and ascent keep the largest value
        // met, so the line is tall enough for its tallest face.
        if (i > start && (StyleAt(d, i) != style || FontAt(d, i) != font)) {
            style = StyleAt(d, i);
            font = FontAt(d, i);
            face = Font::GetFace(font, style);
            m.height = std::max(m.height, face ? face->lineHeight : 0);
            m.ascent = std::max(m.ascent, Font::GetAscent(font));
            sum += segment;
            segment = 0;
        }
        segment += CharWidth(d, face, i);
        // The following character is measured in its own face, and stays 0 at the end of the text.
        int32_t next = 0;
        if (i + 1 < d->length) {
            const bool same = uniform || (StyleAt(d, i + 1) == style && FontAt(d, i + 1) == font);
            next = CharWidth(d, same ? face : FaceAt(d, i + 1), i + 1);
        }
        // The character is accepted before the width test, so a line holds at least one character
        // even when that one is wider than maxWidth. Layout's loop needs this to move forward.
        m.end = i;
        m.width = int32_t(std::min<int64_t>(sum + segment, INT_MAX));
        if (wrap && sum + segment + next >= maxWidth) {
            m.broke = 1;
            return m;
        }
    }
    return m;
}

// Moves a line's end back to a word boundary. In "ab cd" with e at 'c' (3), the space at 2 is
// found and 2 is returned, keeping the space at the line's end. Right alignment returns 1, so the
// space opens the next line, where TrimRun lets Draw skip it, and the words stay flush right.
int32_t FindWordBreak(const StringData* d, int32_t e, int32_t lineStart) {
    if (e + 1 >= d->length || d->text[e + 1] == ' ')
        return e;
    for (int32_t p = e; p >= lineStart; --p) {
        if (d->text[p] != ' ')
            continue;
        // A space at the very start of the line is no use as a break: with right alignment it
        // would return lineStart - 1 and Layout would stop advancing. The word is then split at e
        // instead.
        if (p > lineStart)
            return (d->flags & SF_RIGHT) ? p - 1 : p;
        break;
    }
    return e;
}

// Appends a zeroed run, doubling the array from 8 when it is full. Growth moves the array, so a
// run pointer must not be kept across another call. On a failed allocation the old array stays and
// null is returned.
StringRun* AddRun(StringData* d) {
    if (d->runCount == d->runCapacity) {
        const int32_t capacity = d->runCapacity ? d->runCapacity * 2 : 8;
        auto* runs = static_cast<StringRun*>(V3D_MallocHook(sizeof(StringRun) * size_t(capacity)));
        if (!runs)
            return nullptr;
        if (d->runCount)
            memcpy(runs, d->runs, sizeof(StringRun) * size_t(d->runCount));
        V3D_FreeHook(d->runs);
        d->runs = runs;
        d->runCapacity = capacity;
    }
    StringRun* run = &d->runs[d->runCount++];
    memset(run, 0, sizeof *run);
    return run;
}

// Cuts the characters b to e, both inclusive, into runs of equal attributes. Without a styles
// array the whole stretch is one run. If AddRun fails, the stretch is left out of the layout but
// the loop still moves on.
void MakeRuns(StringData* d, int32_t b, int32_t e, int32_t line) {
    while (b <= e) {
        int32_t end = b;
        if (d->styles)
            while (end < e && SameAttributes(d, b, end + 1))
                ++end;
        else
            end = e;
        V3DFONT* face = FaceAt(d, b);
        StringRun* run = AddRun(d);
        if (run) {
            run->start = b;
            run->end = end;
            run->line = line;
            run->width = Width(d, face, b, end - b + 1);
            run->height = face ? face->lineHeight : 0;
            run->ascent = Font::GetAscent(FontAt(d, b));
        }
        b = end + 1;
    }
}

// The offsets of the run's first and last non-space characters; the run's last character always counts as a
// non-space one, so an all-space run gives its last offset for both.
void TrimRun(const StringData* d, StringRun* run) {
    // Both offsets count from run->start: a run "  ab" gives 2 and 3.
    const int32_t n = run->end - run->start + 1;
    int32_t first = n - 1;
    for (int32_t k = 0; k < n - 1; ++k)
        if (d->text[run->start + k] != ' ') {
            first = k;
            break;
        }
    run->firstNonSpace = first;
    run->lastNonSpace = n - 1;
}

// Prepares one line's runs before they get their x. A non-zero indent also turns on justification:
// the space left in the box is shared among the line's spaces. Without an indent, just the first
// run of a wrapped line from the second on is trimmed, and the spreads keep the zeros from AddRun.
void PrepareLine(StringData* d, StringRun* runs, int32_t count, int32_t lineWidth, int32_t boxWidth, bool lastLine) {
    if (d->indent == 0) {
        if ((d->flags & SF_WORD_WRAP) && runs[0].line >= 2)
            TrimRun(d, &runs[0]);
        return;
    }
    int32_t total = 0;
    for (int32_t i = 0; i < count; ++i) {
        StringRun* r = &runs[i];
        TrimRun(d, r);
        r->spaceCount = 0;
        // The last line counts no spaces, so total is 0 and its spread stays 0: it is not
        // stretched.
        if (!lastLine)
            for (int32_t k = r->firstNonSpace; k <= r->lastNonSpace; ++k)
                r->spaceCount += d->text[r->start + k] == ' ';
        total += r->spaceCount;
    }
    float before = 0;
    for (int32_t i = 0; i < count; ++i) {
        StringRun* r = &runs[i];
        const int32_t trailing = (r->end - r->start) - r->lastNonSpace;
        V3DFONT* face = FaceAt(d, r->start);
        const int32_t space = face ? V3D_GetStringWidth(" ", face) : 0;
        // Pixels added per space. A 170-pixel line in a 200-pixel box with 3 spaces gets 30 / 3 =
        // 10. The test on total avoids dividing by zero on a line without spaces.
        r->spread = total > 0 ? float(trailing * space + boxWidth - lineWidth) / float(total) : 0.0f;
        // Shift caused by the spaces of the earlier runs on this line: after a first run with 2
        // spaces at a spread of 10, the second run starts 20 pixels further right.
        r->spreadBefore = before;
        before += float(r->spaceCount) * r->spread;
    }
}

// Gives each run its line's width, height and ascent and its position relative to the glyph. It
// depends on the runs of a line lying next to each other in the array, as Layout adds them.
void PlaceLines(StringData* d, int32_t textHeight, int32_t boxWidth, int32_t boxHeight) {
    int32_t y = 0;
    // A text 40 high in a box 100 high starts at 30 when centred and at 60 when set to the bottom.
    // Text taller than the box gets a negative y and starts above it.
    if (d->flags & SF_VCENTER)
        y = boxHeight / 2 - textHeight / 2;
    else if (d->flags & SF_BOTTOM)
        y = boxHeight - textHeight;
    const int32_t lastLine = d->runCount ? d->runs[d->runCount - 1].line : 0;
    for (int32_t i = 0; i < d->runCount;) {
        int32_t j = i, width = 0, height = 0, ascent = 0;
        for (; j < d->runCount && d->runs[j].line == d->runs[i].line; ++j) {
            width += d->runs[j].width;
            height = std::max(height, d->runs[j].height);
            ascent = std::max(ascent, d->runs[j].ascent);
        }
        // Must come before the x positions are worked out, since they use the spreadBefore it
        // sets.
        PrepareLine(d, &d->runs[i], j - i, width, boxWidth, d->runs[i].line == lastLine);
        // An 80-pixel line in a 200-pixel box starts at 60 when centred and at 120 when
        // right-aligned. The centre flag wins if both are set.
        int32_t offset = (d->flags & SF_CENTER)  ? boxWidth / 2 - width / 2
                         : (d->flags & SF_RIGHT) ? boxWidth - width
                                                 : 0;
        for (int32_t k = i; k < j; ++k) {
            StringRun* r = &d->runs[k];
            r->lineWidth = width;
            r->lineHeight = height;
            r->lineAscent = ascent;
            r->x = int32_t(float(offset + d->indent) + r->spreadBefore);
            r->y = y;
            offset += r->width;
        }
        y += height;
        i = j;
    }
}

// The extra pixels of the spread spaces of a run up to (not including) character k.
float Extra(const StringData* d, const StringRun* r, int32_t k, int32_t lastLine) {
    if (r->line == lastLine || r->spread == 0.0f)
        return 0.0f;
    int32_t spaces = 0;
    // Counting starts at firstNonSpace, as in PrepareLine, so leading spaces get no share. With a
    // spread of 10, two spaces before k give 20.
    for (int32_t i = r->firstNonSpace; i < k; ++i)
        spaces += d->text[r->start + i] == ' ';
    return float(spaces) * r->spread;
}

// Checks that a link pointer handed in by a caller is still in the list. It compares addresses
// without reading the record, so a pointer to a link that PruneLinks has freed is simply not
// found.
bool HasLink(const StringData* d, const StringLink* link) {
    if (!d->links)
        return false;
    for (V3DLISTNODE* node = d->links->head; node; node = node->next)
        if (node->data == link)
            return true;
    return false;
}

}  // namespace

// ---- Layout ---------------------------------------------------------------------------------------------------------

void String::Relayout(Glyph* s) {
    // Works in two passes. A zero width or height is first measured with build 0 and replaced by
    // the text's own size, then the glyph is resized, and last the runs are built for the final
    // size.
    StringData* d = Data(s);
    // SF_IN_RELAYOUT stops recursion: the resize below can come back through GM_RESIZED, which
    // HandleMessage answers by calling Relayout.
    if (!d || (d->flags & (SF_LAYOUT_SUSPENDED | SF_IN_RELAYOUT)))
        return;
    int32_t w = s->width, h = s->height;
    const bool wrap = (d->flags & SF_WORD_WRAP) != 0;
    // With no width the text is measured unbounded, which also yields the height. With a width but
    // no height, the height is measured at that width. With both given, no measuring pass is
    // needed.
    if (w == 0)
        Layout(s, kUnlimited, 0);
    else if (h == 0)
        Layout(s, wrap ? w - d->indent : w, 0);
    if (w == 0)
        w = d->textWidth + (wrap ? 0 : d->indent);
    if (h == 0)
        h = d->textHeight;
    d->flags |= SF_IN_RELAYOUT;
    // A glyph of a handler of its own is asked even at its size (the handler may give it another).
    if (s->width != w || s->height != h || s->handlerOverride)
        Glyph::Resize(s, w, h);
    // The data is fetched again because handlers may have run during the resize.
    if ((d = Data(s)) == nullptr)
        return;
    // Built after the resize because Layout places the lines within s->width and s->height. Layout
    // also fetches the data through a mutable glyph, which drops laidOutWidth, so the width is
    // recorded after this call.
    Layout(s, wrap ? w - d->indent : w, 1);
    d->flags &= ~uint32_t(SF_IN_RELAYOUT);
    // A handler that rewrote the size leaves runs built for another width than the glyph has.
    d->laidOutWidth = s->width == w ? w : -1;
}

bool String::IsLaidOutAt(const Glyph* s, int32_t width, int32_t wrap, int32_t alignment) {
    const StringData* d = Data(s);
    // The glyph must have both the size and the request that a resize to (width, 0) would leave. A
    // fixed requested height fails here even when it happens to equal the text height.
    if (!d || width < 0 || d->laidOutWidth != width || s->width != width || s->height != d->textHeight ||
        (d->flags & (SF_LAYOUT_SUSPENDED | SF_IN_RELAYOUT)) || d->requestedWidth != width || d->requestedHeight != 0)
        return false;
    // As SetAlignment would leave the horizontal flags (a code outside 1..3 leaves them as they are).
    const uint32_t h = d->flags & (SF_RIGHT | SF_CENTER);
    // The two bits are compared as a whole, so a glyph with both set matches none of the codes 1
    // to 3.
    const bool aligned = alignment == 1   ? h == 0
                         : alignment == 2 ? h == SF_RIGHT
                         : alignment == 3 ? h == SF_CENTER
                                          : true;
    return ((d->flags & SF_WORD_WRAP) != 0) == (wrap != 0) && aligned;
}

// Breaks the text into lines no wider than maxWidth where wrapping is on, and updates lineCount,
// textWidth and textHeight in both modes. The runs are touched just with build set, so a measuring
// pass leaves the current ones in place.
int32_t String::Layout(Glyph* s, int32_t maxWidth, int32_t build) {
    StringData* d = Data(s);
    if (!d)
        return 0;
    if (build)
        d->runCount = 0;
    // An empty text, or no width at all, still gets one line as high as the default font, so an
    // empty field keeps its height. Its run is marked empty, and drawing, hit testing and
    // measuring pass over it.
    if (!d->text || d->length == 0 || maxWidth == 0) {
        V3DFONT* face = Font::GetFace(d->font, 0);
        const int32_t height = face ? face->lineHeight : 0;
        d->lineCount = 1;
        d->textWidth = 0;
        d->textHeight = height;
        if (build) {
            if (StringRun* run = AddRun(d)) {
                run->line = 1;
                run->width = 10;
                run->height = height;
                run->ascent = height;
                run->empty = 1;
            }
            PlaceLines(d, d->textHeight, s->width, s->height);
        }
        return d->textHeight;
    }
    // Uniform text without wrapping is one line and one run, so the search for word breaks and
    // attribute changes is not needed.
    if ((d->flags & SF_UNIFORM) && !(d->flags & SF_WORD_WRAP)) {
        const LineMeasure m = MeasureLine(d, 0, d->length, maxWidth);
        d->lineCount = 1;
        d->textWidth = m.width;
        d->textHeight = m.height;
        if (build) {
            if (StringRun* run = AddRun(d)) {
                run->start = 0;
                run->end = m.end;
                run->line = 1;
                run->width = m.width;
                run->height = m.height;
                run->ascent = m.ascent;
            }
        }
    } else {
        // height gathers the lines ended by wrapping, and lastHeight supplies the final line that
        // reaches the end of the text. Two lines of 16 give 16 from the first and 16 from
        // lastHeight, 32 in all.
        int32_t line = 1, height = 0, lastHeight = 0;
        int64_t width = 0;
        for (int32_t b = 0; b < d->length;) {
            const LineMeasure m = MeasureLine(d, b, d->length - b, maxWidth);
            width += std::max(m.width, 0);
            const int32_t e = FindWordBreak(d, m.end, b);
            if (build)
                MakeRuns(d, b, e, line);
            lastHeight = m.height;
            if (m.broke) {
                height += m.height;
                ++line;
            }
            // FindWordBreak returns at least b, so each pass takes one character or more and the
            // loop ends.
            b = e + 1;
        }
        d->lineCount = line;
        d->textWidth = int32_t(std::min<int64_t>(width, INT_MAX));
        d->textHeight = height + lastHeight;
    }
    if (build)
        PlaceLines(d, d->textHeight, s->width, s->height);
    return d->textHeight;
}

const StringRun* String::GetRuns(const Glyph* s, int32_t* count) {
    // The array belongs to the String and may move when a later layout grows it, so a caller
    // should not hold the pointer across a relayout.
    StringData* d = Data(s);
    if (count)
        *count = d ? d->runCount : 0;
    return d ? d->runs : nullptr;
}

const char* String::FindSpace(const char* text, int32_t n) {
    if (!text)
        return nullptr;
    // Stops at n characters or at the terminator, whichever comes first. Null means no space was
    // found in that stretch.
    for (int32_t i = 0; i < n && text[i]; ++i)
        if (text[i] == ' ')
            return text + i;
    return nullptr;
}

// ---- Drawing --------------------------------------------------------------------------------------------------------

void String::Draw(Glyph* s) {
    StringData* d = ReadData(s);
    if (!d)
        return;
    const int32_t ox = s->absX + s->scrollX, oy = s->absY + s->scrollY;
    if (d->flags & SF_FILL_BACKGROUND) {
        // The whole box takes one colour: the first character's back colour if there is an array,
        // else the uniform one. Fully transparent means no fill.
        const uint32_t back = d->backColors && d->length > 0 ? d->backColors[0] : d->backColor;
        if (back >> 24) {
            AlphaTest(0);
            if ((back >> 24) < 255)
                BlendOn();
            int32_t r, g, b, a;
            UnpackColor(back, &r, &g, &b, &a);
            V3D_FillRect(ox, oy, s->width, s->height, r, g, b, a);
        }
    }
    const int32_t lastLine = d->runCount ? d->runs[d->runCount - 1].line : 0;
    const float depth = V3D_GetDepth2D();
    for (int32_t i = 0; i < d->runCount; ++i) {
        const StringRun& run = d->runs[i];
        // A run past the current text (the text changed under suspended layout) is not drawn.
        if (run.empty || run.end >= d->length || !d->text)
            continue;
        const int32_t X = ox + run.x, Y = oy + run.y;
        const uint8_t style = StyleAt(d, run.start);
        V3DFONT* face = Font::GetFace(FontAt(d, run.start), style);
        if (!face)
            continue;
        // Reading the attributes at run.start is enough, as MakeRuns ends a run wherever one
        // changes.
        uint32_t color = ColorAt(d, run.start), back = BackColorAt(d, run.start);
        const int32_t n = run.end - run.start + 1;
        const int32_t w = Width(d, face, run.start, n);
        const int32_t ascent = Font::GetAscent(FontAt(d, run.start));
        if (style & STR_SELECTED) {
            color = d->selectionColor;
            back = d->selectionBackColor;
        }
        int32_t r, g, b, a;
        // Once the box itself is filled, the runs' own back colours, the selection's included, are
        // not drawn.
        if ((back >> 24) && !(d->flags & SF_FILL_BACKGROUND)) {
            AlphaTest(0);
            if ((back >> 24) == 255)
                V3D_DisableBlend();
            else
                BlendOn();
            UnpackColor(back, &r, &g, &b, &a);
            // Filled over the line's height, not the run's, so runs of different fonts on one line
            // form an even band.
            V3D_FillRect(X, Y, w, run.lineHeight, r, g, b, a);
        }
        // Antialiased faces carry their edges in alpha and need blending. Other faces are cut out
        // by the alpha test alone.
        if (face->antialiased) {
            AlphaTest(0);
            BlendOn();
        } else {
            V3D_DisableBlend();
            AlphaTest(1);
        }
        // A disabled glyph is drawn grey but keeps its alpha: 0xFF2040C0 becomes 0xFF808080.
        if (!(s->flags & GF_ENABLED))
            color = (color & 0xFF000000u) | 0x00808080u;
        V3D_SetTextColor(color);
        if (d->flags & SF_PASSWORD) {
            for (int32_t k = 0; k < n; ++k)
                V3D_DrawAsterisk(d->orientation, face, X + k * d->passwordPitch,
                                 Y + run.lineHeight - face->lineHeight + 2, depth);
        } else {
            int32_t from = 0, count = n;
            // The same conditions under which PrepareLine trims. Leading spaces are skipped while
            // the text still starts at X, so a wrapped line's first word sits at the line's edge.
            // For "  ab", from is 2 and count is 2.
            const bool trimmed = d->indent != 0 || ((d->flags & SF_WORD_WRAP) && run.line >= 2);
            if (trimmed && run.firstNonSpace > 0) {
                from = run.firstNonSpace;
                count = run.lastNonSpace - run.firstNonSpace + 1;
            }
            // Lines up the baselines of mixed fonts: with a line ascent of 14, a run whose ascent
            // is 10 is drawn 4 pixels lower.
            V3D_DrawStringTurned(d->orientation, face, X, Y + run.lineAscent - ascent, depth,
                                 d->text + run.start + from, count);
        }
        // Link characters are underlined just when the String asks for it, while the underline
        // style needs no flag. The line takes the final text colour, so it follows selection and
        // greying.
        if ((style & STR_UNDERLINE) || ((style & STR_LINK) && (d->flags & SF_LINK_UNDERLINE))) {
            UnpackColor(color, &r, &g, &b, &a);
            V3D_FillRect(X, Y + run.lineAscent + 1, w, 1, r, g, b, a);
        }
        // Puts back the opaque, alpha-tested state that the antialiased branch changed.
        if (face->antialiased) {
            V3D_DisableBlend();
            AlphaTest(1);
        }
    }
    (void)lastLine;
}

// ---- Hit testing and measuring --------------------------------------------------------------------------------------

int32_t String::HitTest(Glyph* s, int32_t screenX, int32_t screenY, int32_t* pos) {
    StringData* d = ReadData(s);
    // result is the position reported through pos, answer says whether a character was really hit.
    // A point beside the text can set the first and leave the second 0.
    int32_t result = -1;
    int32_t answer = 0;
    if (d && d->text && d->length > 0 && d->runCount > 0) {
        // The drawn position: the glyph's absolute position plus its scroll displacement.
        const int32_t ox = s->absX + s->scrollX, oy = s->absY + s->scrollY;
        const int32_t lastLine = d->runs[d->runCount - 1].line;
        for (int32_t i = 0; i < d->runCount; ++i) {
            const StringRun& run = d->runs[i];
            if (run.empty || run.end >= d->length)
                continue;
            if (screenY < oy + run.y || screenY > oy + run.y + run.lineHeight)
                continue;
            float left = float(ox + run.x);
            if (float(screenX) < left) {
                result = 0;
                break;
            }
            const int32_t n = run.end - run.start + 1;
            // Right of this run: remember the position after it and go on, since a later run on
            // the same line may contain the point.
            if (float(screenX) > left + float(run.width) + Extra(d, &run, n, lastLine)) {
                result = run.end + 1;
                continue;
            }
            V3DFONT* face = FaceAt(d, run.start);
            bool hit = false;
            // Each character is split at its middle, so a click goes to the nearer caret position.
            // For a character from 100 to 110, x = 103 gives k and x = 107 gives k + 1, which may
            // equal the text length after the last character.
            for (int32_t k = 0; k < n; ++k) {
                const float cw = float(CharWidth(d, face, run.start + k));
                const float ce = Extra(d, &run, k, lastLine);
                const float mid = left + (cw + ce) / 2.0f;
                if (left <= float(screenX) && float(screenX) <= mid) {
                    result = run.start + k;
                    hit = true;
                    break;
                }
                if (mid <= float(screenX) && float(screenX) <= left + cw + ce) {
                    result = run.start + k + 1;
                    hit = true;
                    break;
                }
                // Advances by the plain width alone, because Extra for the next k already counts
                // the spread of every earlier space in the run.
                left += cw;
            }
            if (hit) {
                answer = 1;
                break;
            }
        }
    }
    if (pos)
        *pos = result;
    return answer;
}

void String::GetCaretPosition(Glyph* s, int32_t pos, int32_t* x, int32_t* y, int32_t* height) {
    StringData* d = ReadData(s);
    if (!d)
        return;
    // The result is relative to the glyph, without its screen position or scroll displacement.
    int32_t cx = 0, cy = 0, ch = 0;
    // Runs past the current text (the text changed under suspended layout) are passed over, as the drawing and
    // the hit test do: their characters and attributes are no longer there.
    const StringRun* last = nullptr;
    if (d->text && d->length > 0 && d->runCount > 0 && !d->runs[0].empty)
        for (int32_t i = d->runCount - 1; i >= 0 && !last; --i)
            if (!d->runs[i].empty && d->runs[i].end < d->length)
                last = &d->runs[i];
    if (last) {
        const StringRun* run = nullptr;
        int32_t k = 0;
        for (const StringRun* r = d->runs; r <= last; ++r)
            if (!r->empty && r->start <= pos && pos <= r->end) {
                run = r;
                k = pos - run->start;
                break;
            }
        // A position no run covers, such as the one after the last character, is put at the end of
        // the last usable run. For a run 5 to 9 ending a text of 10, pos 10 gives k = 6, which
        // Width cuts back to 5 characters.
        if (!run) {
            run = last;
            k = pos - run->start + 1;
        }
        const int32_t lastLine = d->runs[d->runCount - 1].line;
        // The spaces counted for the spread stay within the run's own characters.
        const int32_t spaced = std::min(k, run->end - run->start + 1);
        cx = run->x + Width(d, FaceAt(d, run->start), run->start, k) + int32_t(Extra(d, run, spaced, lastLine));
        cy = run->y;
        ch = run->lineHeight;
    } else {
        // Without a usable run the caret goes where the alignment flags would start the text, and
        // takes the glyph's full height.
        cx = (d->flags & SF_CENTER) ? s->width / 2 : (d->flags & SF_RIGHT) ? s->width : 0;
        cy = (d->flags & SF_VCENTER)  ? s->height / 2 - d->textHeight / 2
             : (d->flags & SF_BOTTOM) ? s->height - d->textHeight
                                      : 0;
        ch = s->height;
    }
    if (x)
        *x = cx;
    if (y)
        *y = cy;
    if (height)
        *height = ch;
}

int32_t String::MeasureRange(Glyph* s, int32_t start, int32_t count, int32_t* width, int32_t* height) {
    StringData* d = ReadData(s);
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!d || !ClampRange(d, &start, &count) || count <= 0)
        return 0;
    // Adds up run widths from the first to the last character and returns last; the outputs stay 0
    // if no run reaches it. For start 3 and count 5 over runs 0 to 4 and 5 to 9, it takes
    // characters 3 to 4, then 5 to 7.
    const int32_t last = start + count - 1;
    int32_t w = 0, h = 0, prevLine = -1;
    bool found = false;
    for (int32_t i = 0; i < d->runCount; ++i) {
        const StringRun& run = d->runs[i];
        if (run.empty)
            continue;
        if (!found && !(run.start <= start && start <= run.end))
            continue;
        found = true;
        // Positive in the run that holds start when the range begins inside it; later runs are
        // taken from their first character.
        const int32_t skip = std::max(start - run.start, 0);
        V3DFONT* face = FaceAt(d, run.start);
        if (run.start <= last && last <= run.end) {
            w += Width(d, face, run.start + skip, last - run.start - skip + 1);
            // A line's height is added once, however many of its runs the range crosses.
            if (run.line != prevLine)
                h += run.lineHeight;
            if (width)
                *width = w;
            if (height)
                *height = h;
            return last;
        }
        if (run.line != prevLine)
            h += run.lineHeight;
        prevLine = run.line;
        w += Width(d, face, run.start + skip, run.end - run.start - skip + 1);
    }
    return 0;
}

int32_t String::GetPositionInfo(Glyph* s, int32_t pos, int32_t* width, int32_t* height) {
    StringData* d = ReadData(s);
    if (width)
        *width = 0;
    if (height)
        *height = 0;
    if (!d || pos < 0 || pos >= d->length)
        return 0;
    // Runs past the current text (the text changed under suspended layout) are passed over, as the caret and the
    // drawing do: their characters and attributes are no longer there.
    auto inText = [d](const StringRun& run) { return !run.empty && run.end < d->length; };
    int32_t first = -1;
    for (int32_t i = 0; i < d->runCount; ++i)
        if (inText(d->runs[i]) && d->runs[i].start <= pos && pos <= d->runs[i].end) {
            first = i;
            break;
        }
    if (first < 0)
        return 0;
    // Measures from pos to the end of its line and returns the line's last character. With runs 0
    // to 4 and 5 to 9 on one line, pos 3 measures 3 to 9 and returns 9.
    int32_t result = 0, w = 0;
    for (int32_t i = first; i < d->runCount && d->runs[i].line == d->runs[first].line && inText(d->runs[i]); ++i) {
        const StringRun& run = d->runs[i];
        const int32_t skip = std::max(pos - run.start, 0);
        w += Width(d, FaceAt(d, run.start), run.start + skip, run.end - run.start - skip + 1);
        if (height)
            *height = run.lineHeight;
        result = run.end;
    }
    if (width)
        *width = w;
    return result;
}

// ---- Links ----------------------------------------------------------------------------------------------------------

StringLink* String::FindLinkAt(Glyph* s, int32_t pos) {
    StringData* d = ReadData(s);
    // The style bit has to agree with the records: a character without STR_LINK belongs to no
    // link, even inside a recorded range.
    if (!d || pos < 0 || pos >= d->length || !d->styles || !(d->styles[pos] & STR_LINK) || !d->links)
        return nullptr;
    // New links are added at the head, so where ranges overlap the newest one wins.
    for (V3DLISTNODE* node = d->links->head; node; node = node->next) {
        auto* link = static_cast<StringLink*>(node->data);
        if (link->start <= pos && pos <= link->end)
            return link;
    }
    return nullptr;
}

void String::ActivateLink(Glyph* s, StringLink* link) {
    StringData* d = Data(s);
    if (!d || !link || !HasLink(d, link) || !link->callback)
        return;
    Glyph* parent = Glyph::GetParent(s);
    // The user data is passed unless it is 0 or the String is set to pass text. Nothing is read
    // after the callback, which may have changed the String.
    if (!(d->flags & SF_LINK_PASSES_TEXT) && link->userData != 0) {
        link->callback(parent, link->userData);
        return;
    }
    // Room for 31 characters and the terminator. It lives on the stack, so the callback must copy
    // the text if it wants to keep it.
    char buffer[32] = {};
    // The range is cut to the current text, so a record reaching past a shortened text copies just
    // what is left.
    const int32_t start = std::clamp(link->start, 0, d->length);
    const int32_t n = std::clamp(std::min(link->end - link->start + 1, 31), 0, d->length - start);
    if (d->text && n > 0)
        memcpy(buffer, d->text + start, size_t(n));
    link->callback(parent, reinterpret_cast<intptr_t>(buffer));
}

void String::SetLink(Glyph* s, StringLinkFn callback, intptr_t userData) {
    StringData* d = Data(s);
    if (!d || !callback)
        return;
    // Order matters: with every link bit cleared first, PruneLinks finds no linked character and
    // drops all old records. Only then are the bits set again for the single new link.
    if (d->styles)
        for (int32_t i = 0; i < d->length; ++i)
            d->styles[i] &= ~STR_LINK;
    PruneLinks(s);
    if (d->styles)
        for (int32_t i = 0; i < d->length; ++i)
            d->styles[i] |= STR_LINK;
    if (!d->links)
        d->links = V3D_ListCreate();
    // An empty text gets no record, since its inclusive range would end at -1.
    if (d->length > 0 && d->links) {
        auto* link = static_cast<StringLink*>(V3D_MallocHook(sizeof(StringLink)));
        if (link) {
            *link = StringLink{0, d->length - 1, userData, callback, 0};
            V3D_ListAddHead(d->links, nullptr, 0, link);
        }
    }
}

// Makes a range a link and takes it away from the links it overlaps. It needs the styles array, so
// a String with uniform attributes gets null.
V3DLISTNODE* String::AddLinkRange(Glyph* s, int32_t start, int32_t count, StringLinkFn callback, intptr_t userData) {
    StringData* d = Data(s);
    if (!d || !callback || !d->styles || !ClampRange(d, &start, &count) || count <= 0)
        return nullptr;
    const int32_t F = start, T = start + count - 1;
    if (!d->links)
        d->links = V3D_ListCreate();
    if (!d->links)
        return nullptr;
    auto clearBits = [d](int32_t from, int32_t to) {
        for (int32_t i = std::max(from, 0); i <= to && i < d->length; ++i)
            d->styles[i] &= ~STR_LINK;
    };
    for (V3DLISTNODE* node = d->links->head; node; node = node->next) {
        auto* link = static_cast<StringLink*>(node->data);
        // An older link reaching F keeps just its front. With a link 2 to 10 and a new range 5 to
        // 7, it becomes 2 to 4, and characters 8 to 10 stop being a link.
        if (link->start <= F && F <= link->end) {
            clearBits(F, link->end);
            link->end = F - 1;
        } else if (link->start < T && T <= link->end) {
            clearBits(link->start, T);
            link->start = T + 1;
        } else if (link->start >= F && link->end <= T) {
            clearBits(link->start, link->end);
        }
    }
    // Has to run before the new bits are set. A link lying wholly inside the range keeps its start
    // and end, and would look alive again once those characters are marked.
    PruneLinks(s);
    for (int32_t i = F; i <= T; ++i)
        d->styles[i] |= STR_LINK;
    auto* link = static_cast<StringLink*>(V3D_MallocHook(sizeof(StringLink)));
    if (!link)
        return nullptr;
    *link = StringLink{F, T, userData, callback, 0};
    return V3D_ListAddHead(d->links, nullptr, 0, link);
}

int32_t String::InsertLinkEx(Glyph* s, int32_t pos, const char* text, int32_t count, int32_t font,
                             StringLinkFn callback, intptr_t userData) {
    StringData* d = Data(s);
    if (!d)
        return 0;
    // Clamped here so that the record below starts from the same position that is handed to the
    // insertion.
    pos = std::clamp(pos, 0, d->length);
    const int32_t n = InsertTextEx(s, pos, text, count, font, STR_LINK);
    if (n == 0)
        return 0;
    if (d->styles) {
        if (!d->links)
            d->links = V3D_ListCreate();
        auto* link = static_cast<StringLink*>(V3D_MallocHook(sizeof(StringLink)));
        // Inserting 3 characters at 4 records the link 4 to 6. If either the record or the list
        // could not be allocated, the text stays inserted without a link record.
        if (link && d->links) {
            *link = StringLink{pos, pos + n - 1, userData, callback, 0};
            V3D_ListAddHead(d->links, nullptr, 0, link);
            MarkLinkBits(d);
        } else {
            V3D_FreeHook(link);
        }
    }
    return 1;
}
// Inserts the whole text in the String's default font; a null text counts as length 0.
int32_t String::InsertLink(Glyph* s, int32_t pos, const char* text, StringLinkFn callback, intptr_t userData) {
    StringData* d = Data(s);
    return d ? InsertLinkEx(s, pos, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, d->font,
                            callback, userData)
             : 0;
}
int32_t String::InsertLinkWithFont(Glyph* s, int32_t pos, const char* text, int32_t font, StringLinkFn callback,
                                   intptr_t userData) {
    return Data(s) ? InsertLinkEx(s, pos, text, text ? int32_t(std::min<size_t>(strlen(text), INT_MAX)) : 0, font,
                                  callback, userData)
                   : 0;
}

// Drops and frees each link with no character left that carries STR_LINK. This makes the style
// bits decide which links live, so code that clears bits calls it afterwards. Pointers to removed
// links must not be used again.
void String::PruneLinks(Glyph* s) {
    StringData* d = Data(s);
    if (!d || !d->links)
        return;
    V3DLISTNODE* node = d->links->head;
    while (node) {
        // Saved first, because the node may be removed below.
        V3DLISTNODE* next = node->next;
        auto* link = static_cast<StringLink*>(node->data);
        bool linked = false, selected = false;
        if (d->styles)
            for (int32_t i = std::max(link->start, 0); i <= link->end && i < d->length; ++i) {
                linked |= (d->styles[i] & STR_LINK) != 0;
                selected |= (d->styles[i] & STR_SELECTED) != 0;
            }
        if (!linked) {
            V3D_ListRemoveNode(d->links, node);
            V3D_FreeHook(link);
        } else if (selected) {
            SelectRange(s, link->start, link->end - link->start + 1);
        }
        node = next;
    }
}

int32_t String::GetLinkStart(Glyph* s, StringLink* link) {
    StringData* d = ReadData(s);
    return d && HasLink(d, link) ? link->start : -1;
}
int32_t String::GetLinkEnd(Glyph* s, StringLink* link) {
    StringData* d = ReadData(s);
    return d && HasLink(d, link) ? link->end : -1;
}
int32_t String::GetLinkLength(Glyph* s, StringLink* link) {
    StringData* d = ReadData(s);
    // An unknown link has length 0, while its start and end are reported as -1.
    return d && HasLink(d, link) ? link->end - link->start + 1 : 0;
}
int32_t String::SetLinkFlags(Glyph* s, StringLink* link, int32_t value) {
    StringData* d = Data(s);
    if (!d || !HasLink(d, link))
        return 0;
    // The previous value is returned so a caller can restore it. 0 also stands for a link that is
    // not in this String.
    const int32_t old = link->flags;
    link->flags = value;
    return old;
}
int32_t String::GetLinkCount(const Glyph* s) {
    StringData* d = Data(s);
    return d && d->links ? d->links->count : 0;
}
StringLink* String::GetLinkAt(const Glyph* s, int32_t index) {
    StringData* d = Data(s);
    if (!d || !d->links)
        return nullptr;
    // Index 0 is the newest link. An index past the end runs out of nodes and gives null, as does
    // a negative one.
    V3DLISTNODE* node = d->links->head;
    for (int32_t i = 0; node && i < index; ++i)
        node = node->next;
    return node && index >= 0 ? static_cast<StringLink*>(node->data) : nullptr;
}

// ---- Class handler --------------------------------------------------------------------------------------------------

int32_t String::HandleMessage(Glyph* s, GlyphMessage* m) {
    // Handled messages return 1; the rest, and those for a glyph without String data, go on to
    // Glyph::HandleMessage.
    StringData* d = ReadData(s);
    if (d) {
        switch (m->code) {
            case GM_RESIZE_REQUEST:
                // Records just the sizes asked for from outside. The resize made by Relayout would
                // otherwise replace a requested height of 0 with the fitted one, and IsLaidOutAt
                // could no longer tell that the height follows the text.
                if (!(d->flags & SF_IN_RELAYOUT)) {
                    d->requestedWidth = *reinterpret_cast<int32_t*>(m->args[0]);
                    d->requestedHeight = *reinterpret_cast<int32_t*>(m->args[1]);
                }
                break;
            case GM_RESIZED:
                Relayout(s);
                return 1;
            case GM_PAINT:
                if (d->runCount > 0)
                    Draw(s);
                return 1;
            case GM_BUTTON_DOWN: {
                int32_t pos = -1;
                if (HitTest(s, int32_t(m->args[0]), int32_t(m->args[1]), &pos)) {
                    if (StringLink* link = FindLinkAt(s, pos)) {
                        ActivateLink(s, link);
                        // Returns at once, without using d or the link again, because the callback
                        // may have changed them.
                        return 1;
                    }
                }
                break;
            }
            default:
                break;
        }
    }
    return Glyph::HandleMessage(s, m);
}
